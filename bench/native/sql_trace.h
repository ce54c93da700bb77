// Records every SQLite statement a connection runs, in order, with its hive file and
// bound values. Programs that trace the store link with -Wl,--wrap=sqlite3_open_v2 so
// that every connection the store opens is traced; the store floor traces its own.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace bench {

void traceConnection(sqlite3* db);
void startTrace();
// The statements since startTrace(), runs of one statement folded into "Nx SQL".
std::vector<std::string> stopTrace();

}  // namespace bench
