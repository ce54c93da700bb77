// Where the hives live, and making that place on the first write.
#pragma once

#include <string>
#include <sys/stat.h>

#include "store/store.h"

namespace platform {

namespace store {

// storeDirectory() into a string the caller keeps, so that asking on every call
// allocates nothing once the location has been seen.
void readStoreDirectory(std::string* out);
// Whether storeDirectory() is known, compared where it lies in the environment when it
// can be, so that asking on every call copies nothing.
bool isStoreDirectory(const std::string& known);

// The hive's file name, and its path in the given directory.
const char* hiveName(HiveId hive);
std::string hivePath(const std::string& directory, HiveId hive);

// Whether SQLite can take every file of a hive in this directory (its -journal the
// longest name).
bool pathFits(const std::string& directory);

// Creates the directory, and any missing parent, with mode 0700 whatever the umask.
// 0, or the error number that says why not.
int makeStoreDirectory(const std::string& directory);

// Why the store directory must not be used, as a directory another user could put a
// hive of their own into: not owned by the effective user, or writable by its group or
// others. Empty when it may be used or is not there. Its parents are not looked at, so
// that a store below /tmp works.
std::string untrustedDirectory(const std::string& directory);
std::string untrustedDirectory(const std::string& directory, const struct stat& st);

}  // namespace store
}  // namespace platform
