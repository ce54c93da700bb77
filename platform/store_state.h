// The store's only process-wide state: the connection cache, the open keys and the
// batch. It is never destroyed, so nothing of it runs after the host tears down.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/store_location.h"
#include "platform/store_names.h"

namespace platform {
namespace store {

class Hive;
struct OpenKey;

struct State {
  std::mutex mutex;
  pid_t pid = 0;
  std::string directory;
  Hive* hives[2] = {nullptr, nullptr};  // of directory, by HiveId
  using OpenKeys = std::unordered_map<std::uintptr_t, OpenKey*>;
  OpenKeys keys;
  // The entry and key of the last closed handle, reused by the next open so that an
  // open and close allocate nothing.
  OpenKeys::node_type spareKey;
  std::uintptr_t nextKey = 0x100;
  // The batch: how many are alive, whether a write in it failed, the hives it joined.
  int batchDepth = 0;
  bool batchFailed = false;
  std::vector<Hive*> batchHives;
  // Changes whenever this process writes, so cached listings know to reload.
  std::uint64_t generation = 0;
  // Scratch for one call's text, path and location, kept so that calls need not allocate.
  std::u16string units;
  Parts parts;
  std::string location;
  // In a forked child: files whose parent connection had to be left open (a batch
  // was writing them). SQLite would share that connection's lock state with any new
  // one, so these files are not used in this process.
  std::vector<std::pair<dev_t, ino_t>> leftToParent;
};

State& state();

// Held by every service call: takes the lock and, in a forked child, forgets what
// belongs to the parent (its connections, open keys and batch).
class Call {
 public:
  Call();
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
};

// The hive of the current location, reopened when the location changed; now as for
// Hive::refresh.
Hive* currentHive(HiveId id, bool now);

// Closes every connection and forgets every open key; for tests and tools that want
// a clean exit.
void shutdown();

}  // namespace store
}  // namespace platform
