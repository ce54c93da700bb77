// The step from schema version 1 to 2: every stored name folded anew, in one transaction.
#pragma once

#include <string>

struct sqlite3;

namespace platform {
namespace store {

// Upgrades the hive on db when it is still version 1; returns its version after (1 when
// the step failed and was rolled back, with *why saying why), or 0 when it cannot be read.
int upgradeToTableFold(sqlite3* db, std::string* why);

}  // namespace store
}  // namespace platform
