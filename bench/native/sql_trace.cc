/*
 * Collects the SQL that traced SQLite connections run between startTrace and stopTrace. The
 * callback stays registered on each connection and the shared flag decides whether it records, so
 * connections can be traced before recording starts.
 */
#include "bench/native/sql_trace.h"

#include <sqlite3.h>

namespace bench {
namespace {

bool tracing = false;
std::vector<std::string> statements;

// "hive file: statement with its bound values".
int onStatement(unsigned /*type*/, void* /*context*/, void* statement, void* /*sql*/) {
  if (!tracing) return 0;
  sqlite3_stmt* s = static_cast<sqlite3_stmt*>(statement);
  std::string file = sqlite3_db_filename(sqlite3_db_handle(s), "main");
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  file = file.substr(file.find_last_of('/') + 1);
  char* expanded = sqlite3_expanded_sql(s);
  statements.push_back(file + ": " + (expanded != nullptr ? expanded : sqlite3_sql(s)));
  // SQLite allocated the expanded text, so it is freed here; freeing null does nothing.
  sqlite3_free(expanded);
  return 0;
}

}  // namespace

void traceConnection(sqlite3* db) {
  if (db != nullptr) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, nullptr);
}

void startTrace() {
  statements.clear();
  tracing = true;
}

std::vector<std::string> stopTrace() {
  tracing = false;
  std::vector<std::string> folded;
  for (std::size_t i = 0; i < statements.size();) {
    // Only adjacent repeats fold: A, A, B, A becomes "2x A", B, A.
    std::size_t run = 1;
    while (i + run < statements.size() && statements[i + run] == statements[i]) ++run;
    folded.push_back(run == 1 ? statements[i] : std::to_string(run) + "x " + statements[i]);
    i += run;
  }
  statements.clear();
  return folded;
}

}  // namespace bench
