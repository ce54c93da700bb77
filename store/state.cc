#include "store/state.h"

#include <cstdlib>

#include "store/hive.h"
#include "store/handles.h"

namespace platform {
namespace store {

State& state() {
  static State* s = new State;  // never destroyed
  return *s;
}

// Only this thread can have made itself the holder, so a relaxed look tells; holds is
// touched only by the holder. No thread is ever the null pthread_t.
void holdState() {
  State& s = state();
  const pthread_t self = pthread_self();
  if (pthread_equal(s.holder.load(std::memory_order_relaxed), self)) {
    ++s.holds;
    return;
  }
  s.mutex.lock();
  s.holder.store(self, std::memory_order_relaxed);
  s.holds = 1;
}

void releaseState() {
  State& s = state();
  if (--s.holds == 0) {
    s.holder.store(pthread_t{}, std::memory_order_relaxed);
    s.mutex.unlock();
  }
}

namespace {

void closeAtExit() {
  static bool registered = [] { return std::atexit(shutdown) == 0; }();
  (void)registered;
}

}  // namespace

// One look at the location and the watch answers for both hives, and inside a call of
// the add-on for all its service calls; when the watch cannot vouch for the paths, each
// hive is looked at, and one whose path names another file is replaced.
Hive* currentHive(HiveId id) {
  State& s = state();
  if (s.callDepth == 0 || !s.looked) {
    s.looked = s.callDepth > 0;
    bool moved = !isStoreDirectory(s.directory);
    if (moved) readStoreDirectory(&s.location);
    if (moved || s.watch.changed()) {
      const std::string& directory = moved ? s.location : s.directory;
      s.watch.arm(directory);
      for (int i = 0; i < 2; ++i) {
        Hive*& h = s.hives[i];
        if (h != nullptr && !h->inBatch() && (moved || !h->current())) {
          if (!moved) h->forsake(&s.formerLogs[i]);
          h->release();
          h = nullptr;
        }
      }
      if (moved) s.directory = s.location;
    }
  }
  Hive*& h = s.hives[static_cast<int>(id)];
  if (h != nullptr && h->unavailable()) {  // tried again on every call
    h->release();
    h = nullptr;
  }
  if (h == nullptr) {
    closeAtExit();
    h = new Hive(s.directory, id);
  }
  return h;
}

void shutdown() {
  Call call;
  State& s = state();
  if (s.batchDepth > 0) rollbackBatch();
  s.batchDepth = 0;
  closeAllHandles();
  for (Hive*& h : s.hives) {
    if (h != nullptr) h->release();
    h = nullptr;
  }
  s.directory.clear();
}

}  // namespace store

void beginRegistryCall() {
  store::holdState();
  store::State& s = store::state();
  if (s.callDepth++ == 0) ++s.calls;
}

void endRegistryCall() {
  store::State& s = store::state();
  if (--s.callDepth == 0) s.looked = false;
  store::releaseState();
}

}  // namespace platform
