#include "platform/store_state.h"

#include <sys/mman.h>
#include <unistd.h>
#include <unordered_set>

#include "platform/store_batch.h"
#include "platform/store_commit.h"
#include "platform/store_hive.h"
#include "platform/store_keys.h"

namespace platform {
namespace store {

State& state() {
  static State* s = new State;  // never destroyed
  return *s;
}

namespace {

// Linux: a byte on a page the kernel zeroes in a forked child, so that telling a
// child from its parent costs no system call. Null where there is no such page.
volatile char* forkMark() {
#ifdef MADV_WIPEONFORK
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return nullptr;
  if (madvise(page, 4096, MADV_WIPEONFORK) == 0) return static_cast<volatile char*>(page);
  munmap(page, 4096);
#endif
  return nullptr;
}

}  // namespace

Call::Call() {
  State& s = state();
  s.mutex.lock();
  static volatile char* const mark = forkMark();
  if (mark != nullptr ? *mark != 0 : s.pid == getpid()) return;  // the process of the last call
  if (mark != nullptr) *mark = 1;
  pid_t pid = getpid();
  if (s.pid != 0 && s.pid != pid) {
    // A forked child: nothing of the parent's is used again.
    std::unordered_set<Hive*> hives(s.batchHives.begin(), s.batchHives.end());
    for (Hive*& h : s.hives) {
      if (h != nullptr) hives.insert(h);
      h = nullptr;
    }
    for (auto& k : s.keys) {
      for (Side& side : k.second->view.sides) {
        if (side.hive != nullptr) hives.insert(side.hive);
      }
      delete k.second;
    }
    for (Hive* h : hives) h->dropAfterFork();
    s.keys.clear();
    s.batchHives.clear();
    s.batchDepth = 0;
    s.batchFailed = false;
    s.directory.clear();
  }
  s.pid = pid;
}

Call::~Call() { state().mutex.unlock(); }

Hive* currentHive(HiveId id, bool now) {
  State& s = state();
  std::string& directory = s.location;
  readStoreDirectory(&directory);
  if (directory != s.directory) {
    for (Hive*& h : s.hives) {
      if (h != nullptr) h->release();
      h = nullptr;
    }
    s.directory = directory;
  }
  Hive*& h = s.hives[static_cast<int>(id)];
  if (h == nullptr) {
    h = new Hive(directory, id);
  } else {
    h->refresh(now);
  }
  // A batch of another process that died at its commit point.
  if (s.batchDepth == 0 && h->takeRecovery()) finishPending(h);
  return h;
}

void shutdown() {
  Call call;
  State& s = state();
  if (s.batchDepth > 0) rollbackBatch();
  s.batchDepth = 0;
  while (!s.keys.empty()) closeOpenKey(static_cast<Key>(s.keys.begin()->first));
  for (Hive*& h : s.hives) {
    if (h != nullptr) h->release();
    h = nullptr;
  }
  s.directory.clear();
}

}  // namespace store
}  // namespace platform
