// The store's own extras, for systems without the Windows registry.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// The directory that holds the hives, by the location rules: $REGISTRY_STORE when set
// and not empty, else $XDG_DATA_HOME/registry, else $HOME/.local/share/registry.
std::string storeDirectory();

// While a batch is alive, every write the services make in this process joins one
// write transaction per hive, committed together by commit(); a batch that goes out
// of scope uncommitted rolls everything back. Used so an import lands whole or not at all.
//
// A write that fails inside the batch (the service returned ERROR_ACCESS_DENIED)
// dooms it: commit() then rolls everything back and returns false. A batch made while
// another is alive joins it; only the outermost one commits, and an inner one that is
// dropped uncommitted dooms the whole. The hives commit one after the other: should a
// hive fail at its commit after another has committed, only the ones not yet
// committed are rolled back (SQLite cannot commit two WAL files atomically).
class StoreBatch {
 public:
  StoreBatch();
  ~StoreBatch();
  StoreBatch(const StoreBatch&) = delete;
  StoreBatch& operator=(const StoreBatch&) = delete;

  // Returns false, with everything rolled back, when any hive cannot commit.
  bool commit();

 private:
  pid_t pid_;  // a batch belongs to the process that made it
  bool done_ = false;
};

}  // namespace platform
