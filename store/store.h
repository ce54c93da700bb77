// The store's public face, for the add-on's tool, the fuzzers and the tests: where the
// hives live, writes that land together, why a hive cannot be used, name comparison, and
// closing everything at exit. Everything else in store/ is private to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The directory that holds the hives, by the location rules: $REGISTRY_STORE when set
// and not empty, else $XDG_DATA_HOME/registry, else $HOME/.local/share/registry. A
// relative one is taken from the working directory at the call. Empty when none can be
// told.
std::string storeDirectory();

namespace store {

enum class HiveId { user = 0, machine = 1 };

// The store's limits, which are Windows' own: keys nest at most kMaxDepth levels below a
// root, and a key name has at most kMaxKeyName UTF-16 units.
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kMaxKeyName = 255;

// Whether two key or value names are one name to the store.
bool sameName(std::u16string_view a, std::u16string_view b);

// Rolls back a batch, forgets every open key and closes every hive, so that SQLite folds
// each log back into its hive; runs at exit.
void shutdown();

}  // namespace store

// While a batch is alive, every write the services make in this process joins one
// write transaction per hive; commit() commits them one after the other, and a batch
// that goes out of scope uncommitted rolls everything back. Used so that an import
// commits whole in each hive or not at all.
//
// A write that fails inside the batch (the service returned ERROR_ACCESS_DENIED) dooms
// it: commit() then rolls everything back and returns false. A batch made while
// another is alive joins it; only the outermost one commits, and an inner one that is
// dropped uncommitted dooms the whole. SQLite cannot commit two files atomically: a
// process killed between the two commits leaves the first hive's part in.
class StoreBatch {
 public:
  StoreBatch();
  ~StoreBatch();
  StoreBatch(const StoreBatch&) = delete;
  StoreBatch& operator=(const StoreBatch&) = delete;

  // Returns false, with everything not yet committed rolled back, when a write failed
  // or a hive cannot commit.
  bool commit();

 private:
  bool done_ = false;
};

// The hive's file, and why it cannot be read or written: not a store of ours, damaged,
// not opened, below a path that is not a directory, or why this process's last write
// to it failed. False when there is no such reason: a missing hive has none, as it
// reads as empty and a write makes it.
bool hiveProblem(store::HiveId hive, std::string* file, std::string* reason);

}  // namespace platform
