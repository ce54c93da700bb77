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

namespace {

void closeAtExit() {
  static bool registered = [] { return std::atexit(shutdown) == 0; }();
  (void)registered;
}

}  // namespace

// One look at the watch answers for both hives; when it cannot vouch for the paths, each
// hive is looked at, and one whose path names another file is replaced.
Hive* currentHive(HiveId id) {
  State& s = state();
  std::string& directory = s.location;
  readStoreDirectory(&directory);
  bool moved = directory != s.directory;
  if (moved || s.watch.changed()) {
    s.watch.arm(directory);
    for (int i = 0; i < 2; ++i) {
      Hive*& h = s.hives[i];
      if (h != nullptr && !h->inBatch() && (moved || !h->current())) {
        if (!moved) h->forsake(&s.formerLogs[i]);
        h->release();
        h = nullptr;
      }
    }
    s.directory = directory;
  }
  Hive*& h = s.hives[static_cast<int>(id)];
  if (h != nullptr && h->unavailable()) {  // tried again on every call
    h->release();
    h = nullptr;
  }
  if (h == nullptr) {
    closeAtExit();
    h = new Hive(directory, id);
  }
  return h;
}

void shutdown() {
  Call call;
  State& s = state();
  if (s.batchDepth > 0) rollbackBatch();
  s.batchDepth = 0;
  while (!s.handles.empty()) closeHandle(static_cast<Key>(s.handles.begin()->first));
  for (Hive*& h : s.hives) {
    if (h != nullptr) h->release();
    h = nullptr;
  }
  s.directory.clear();
}

}  // namespace store
}  // namespace platform
