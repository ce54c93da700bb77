// The store's only process-wide state: the hives of the current location, the open keys
// and the batch. It is never destroyed; the hives are closed at exit, so that SQLite folds
// each log back into its hive.
#pragma once

#include <cstdint>
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/types.h>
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
  // Held by the outermost Call of a thread: a call of the add-on holds it, and the
  // service calls inside it see that their thread holds it and take it no further.
  std::mutex mutex;
  std::atomic<pthread_t> holder{};
  int holds = 0;
  std::string directory;
  Hive* hives[2] = {nullptr, nullptr};  // of directory, by HiveId
  // Of a hive replaced alone: while that log is beside the new file, the new file is not read.
  FormerLog formerLogs[2];
  Watch watch;
  // Inside a call of the add-on (depth > 0), whether its one look at the location and
  // the watch was taken.
  int callDepth = 0;
  bool looked = false;
  std::uint64_t calls = 0;  // the outermost calls of the add-on begun, each its number
  // Open handles by slot (null: free), the free slots, and each slot's count of the
  // handles it gave out, so that a closed handle stays invalid when its slot is reused.
  std::vector<HandleEntry*> handles;
  std::vector<std::uint32_t> freeHandles;
  std::vector<std::uint32_t> handleUses;
  std::vector<HandleEntry*> spareEntries;  // of closed handles, by slot, for the next open
  // The batch: how many are alive, whether a write in it failed, the hives it joined.
  int batchDepth = 0;
  bool batchFailed = false;
  std::vector<Hive*> batchHives;
  // Changes whenever this process writes, so cached listings know to reload.
  std::uint64_t generation = 0;
  // Scratch for one call's text, path and location, reused so that calls need not allocate.
  std::u16string units;
  SplitPath path;
  std::string location;
};

State& state();

// Takes the state's lock unless this thread holds it already.
void holdState();
void releaseState();

// Held by every service call.
class Call {
 public:
  Call() { holdState(); }
  ~Call() { releaseState(); }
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
