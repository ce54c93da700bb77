#include "platform/store_state.h"

#include <unistd.h>
#include <unordered_set>

#include "platform/store_batch.h"
#include "platform/store_hive.h"
#include "platform/store_keys.h"

namespace platform {
namespace store {

State& state() {
  static State* s = new State;  // never destroyed
  return *s;
}

Call::Call() {
  State& s = state();
  s.mutex.lock();
  pid_t pid = getpid();
  if (s.pid == pid) return;
  if (s.pid != 0) {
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

Hive* currentHive(HiveId id) {
  State& s = state();
  std::string directory = storeDirectory();
  if (directory != s.directory) {
    for (Hive*& h : s.hives) {
      if (h != nullptr) h->release();
      h = nullptr;
    }
    s.directory = directory;
  }
  Hive*& h = s.hives[static_cast<int>(id)];
  if (h == nullptr) {
    h = new Hive(directory, hivePath(directory, id));
  } else {
    h->refresh();
  }
  return h;
}

void shutdown() {
  Call call;
  State& s = state();
  if (s.batchDepth > 0) Hive::rollbackBatch();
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
