// The store's only process-wide state: the hives of the current location, the open keys
// and the batch. It is never destroyed; the hives are closed at exit, so that SQLite folds
// each log back into its hive.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

#include "store/hive.h"
#include "store/location.h"
#include "store/names.h"
#include "store/watch.h"

namespace platform {
namespace store {

class Hive;
struct HandleEntry;

struct State {
  std::mutex mutex;
  std::string directory;
  Hive* hives[2] = {nullptr, nullptr};  // of directory, by HiveId
  // Of a hive replaced alone: while that log is beside the new file, the new file is not read.
  FormerLog formerLogs[2];
  Watch watch;
  using Handles = std::unordered_map<std::uintptr_t, HandleEntry*>;
  Handles handles;
  // The entry and key of the last closed handle, reused by the next open so that an
  // open and close allocate nothing.
  Handles::node_type spareHandle;
  std::uintptr_t nextHandle = 0x100;
  // The batch: how many are alive, whether a write in it failed, the hives it joined.
  int batchDepth = 0;
  bool batchFailed = false;
  std::vector<Hive*> batchHives;
  // Changes whenever this process writes, so cached listings know to reload.
  std::uint64_t generation = 0;
  // Scratch for one call's text, path and location, reused so that calls need not allocate.
  std::u16string units;
  Parts parts;
  std::string location;
};

State& state();

// Held by every service call.
class Call {
 public:
  Call() { state().mutex.lock(); }
  ~Call() { state().mutex.unlock(); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
};

// The hive of the current location; a new one when its path now names another file.
Hive* currentHive(HiveId id);

// Ends the batch: commits each hive it wrote, one after the other, or rolls all back.
bool commitBatch();
void rollbackBatch();

}  // namespace store
}  // namespace platform
