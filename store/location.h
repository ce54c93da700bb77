// Where the hives live, and making that place on the first write.
#pragma once

#include <string>

#include "store/store.h"

namespace platform {

namespace store {

// storeDirectory() into a string the caller keeps, so that asking on every call
// allocates nothing once the location has been seen.
void readStoreDirectory(std::string* out);

// The hive's file name, and its path in the given directory.
const char* hiveName(HiveId hive);
std::string hivePath(const std::string& directory, HiveId hive);

// Whether SQLite can take every file of a hive in this directory (its -journal the
// longest name).
bool pathFits(const std::string& directory);

// Creates the directory, and any missing parent, with mode 0700 whatever the umask.
// 0, or the error number that says why not.
int makeStoreDirectory(const std::string& directory);

}  // namespace store
}  // namespace platform
