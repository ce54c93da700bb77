// Why the store cannot use a hive, for the messages of the store's tool.
#pragma once

#include <string>

#include "platform/store_location.h"

namespace platform {

// The hive's file, and why it cannot be read or written: not a store of ours, damaged,
// not opened, below a path that is not a directory, or why this process's last write
// to it failed. False when there is no such reason: a missing hive has none, as it
// reads as empty and a write makes it.
bool hiveProblem(store::HiveId hive, std::string* file, std::string* reason);

}  // namespace platform
