// The store's own extras, for systems without the Windows registry.
#pragma once

#include "platform/store_location.h"

namespace platform {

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

}  // namespace platform
