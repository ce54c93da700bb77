// Where the hives live, and making that place on the first write.
#pragma once

#include <string>

namespace platform {
namespace store {

enum class HiveId { user = 0, machine = 1 };

// storeDirectory() into a string the caller keeps, so that asking on every call
// allocates nothing once the location has been seen.
void readStoreDirectory(std::string* out);

// The hive's file in the given store directory; empty when the directory is unknown.
std::string hivePath(const std::string& directory, HiveId hive);

// Creates the directory, and any missing parent, with mode 0700 whatever the umask.
bool makeStoreDirectory(const std::string& directory);

}  // namespace store
}  // namespace platform
