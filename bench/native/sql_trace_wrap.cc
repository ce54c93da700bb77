// Linked with -Wl,--wrap=sqlite3_open_v2: every connection the store code opens
// gets the trace.
#include "bench/native/sql_trace.h"

extern "C" int __real_sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs);

extern "C" int __wrap_sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs) {
  int rc = __real_sqlite3_open_v2(name, db, flags, vfs);
  if (db != nullptr) bench::traceConnection(*db);
  return rc;
}
