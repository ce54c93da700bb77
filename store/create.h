// Making a hive file where there is none, so that no process ever sees half of one.
#pragma once

#include <string>

#include "store/location.h"

namespace platform {
namespace store {

// Makes the directory when missing and puts a complete, empty hive (mode 0600) at its
// path unless a file other than an empty one is there already. 0 when the path then
// holds a file to classify: ours, or one somebody else put there; else the error number
// that says why.
int createHive(const std::string& directory, HiveId hive);

// Removes the temporaries a creation killed midway left in the directory (a second name
// of the live hive, for good), holding the creators' lock so that none in progress loses
// its file. Run by a hive's first write, not by every one.
void removeLeftovers(const std::string& directory, HiveId hive);

}  // namespace store
}  // namespace platform
