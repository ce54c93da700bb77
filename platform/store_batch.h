// The store's own extras, for systems without the Windows registry.
#pragma once

#include <string>

namespace platform {

// The directory that holds the hives, by the location rules.
std::string storeDirectory();

// While a batch is alive, every write the services make in this process joins one
// write transaction per hive, committed together by commit(); a batch that goes out
// of scope uncommitted rolls everything back. Used so an import lands whole or not at all.
class StoreBatch {
 public:
  StoreBatch();
  ~StoreBatch();
  StoreBatch(const StoreBatch&) = delete;
  StoreBatch& operator=(const StoreBatch&) = delete;

  // Returns false, with everything rolled back, when any hive cannot commit.
  bool commit();
};

}  // namespace platform
