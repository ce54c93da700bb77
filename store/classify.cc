#include "store/classify.h"

#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

#include "store/schema.h"

namespace platform {
namespace store {
namespace {

constexpr int kBusyTimeoutMs = 30000;

// One-off statements and connections, released however the function ends.
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using OwnedStatement = std::unique_ptr<sqlite3_stmt, Finalize>;
using OwnedConnection = std::unique_ptr<sqlite3, CloseConnection>;

OwnedStatement prepareOnce(sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* s = nullptr;
  *rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  return OwnedStatement(s);
}

int scalar(sqlite3* db, const char* sql, std::int64_t* value) {
  int rc;
  OwnedStatement s = prepareOnce(db, sql, &rc);
  if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) {
    *value = sqlite3_column_int64(s.get(), 0);
    rc = SQLITE_OK;
  }
  return rc;
}

// Every schema object with its SQL, one per line.
int schemaOf(sqlite3* db, std::string* out) {
  int rc;
  OwnedStatement s = prepareOnce(
      db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY type, name", &rc);
  while (rc == SQLITE_OK && (rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    for (int c = 0; c < 4; ++c) {
      out->append(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), c))).push_back(c < 3 ? '|' : '\n');
    }
    rc = SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string* schemaMadeBy(const char* sql) {
  auto* s = new std::string;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
  OwnedConnection db(raw);
  if (rc == SQLITE_OK && sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
    schemaOf(db.get(), s);
  }
  return s;
}

// The schema of each version a hive may have, made once in memory.
const std::string& expectedSchema(std::int64_t version) {
  static const std::string* current = schemaMadeBy(kSchema);
  static const std::string* first = schemaMadeBy(kSchemaVersion1);
  return version == 1 ? *first : *current;
}

std::string immutableUri(const std::string& file) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : file) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

FileClass classOfError(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? FileClass::foreign : FileClass::transient;
}

// SQLite's message for the last failure, with the system's when there was one.
std::string reasonOf(sqlite3* db) {
  std::string reason = sqlite3_errmsg(db);
  if (int error = sqlite3_system_errno(db)) reason.append(": ").append(std::strerror(error));
  return reason;
}

// SQLite's reading of the file: reading it runs WAL recovery or a journal's rollback.
// *why says what stops it from being ours.
FileClass classify(sqlite3* db, bool* wal, std::int64_t* version, std::string* why) {
  std::int64_t id = 0;
  std::string schema;
  // One after the other: past a busy timeout, a second query would wait it out again.
  int rc = scalar(db, "PRAGMA application_id", &id);
  if (rc == SQLITE_OK) rc = scalar(db, "PRAGMA user_version", version);
  if (rc == SQLITE_OK) rc = schemaOf(db, &schema);
  if (rc != SQLITE_OK) {
    *why = reasonOf(db);
    return classOfError(rc);
  }
  if (id != kApplicationId) {
    *why = "not a registry store (another application's database)";
    return FileClass::foreign;
  }
  if (*version != 1 && *version != kSchemaVersion) {
    *why = "a registry store of version " + std::to_string(*version) + ", this one reads versions 1 to " +
           std::to_string(kSchemaVersion);
    return FileClass::foreign;
  }
  if (schema != expectedSchema(*version)) {
    *why = "not a registry store (its tables, indexes or triggers are not the store's)";
    return FileClass::foreign;
  }
  OwnedStatement s = prepareOnce(db, "PRAGMA journal_mode", &rc);
  *wal = false;
  if (rc == SQLITE_OK && sqlite3_step(s.get()) == SQLITE_ROW) {
    const unsigned char* mode = sqlite3_column_text(s.get(), 0);
    *wal = mode != nullptr && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
  }
  return FileClass::ours;
}

sqlite3* openConnection(const std::string& file, int flags, std::string* why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    *why = db != nullptr ? reasonOf(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // Until the file is known to be ours, closing must not write to it.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// The sidecar files are refused when they are links or not files.
bool sidecarFilesRegular(const std::string& path, bool* anyLog, bool* anySidecar) {
  *anyLog = *anySidecar = false;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat st;
    if (lstat((path + suffix).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) return false;
    *anySidecar = true;
    if (suffix[1] != 's' && st.st_size > 0) *anyLog = true;
  }
  return true;
}

// A file alone, read without locks and without making a log or shared memory beside
// it: a foreign file is classified without leaving anything behind.
FileClass classifyAlone(const std::string& file, std::string* why) {
  OwnedConnection db(openConnection(immutableUri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, why));
  if (db == nullptr) return FileClass::transient;
  bool wal = false;
  std::int64_t version = 0;
  return classify(db.get(), &wal, &version, why);
}

// Our hives keep a write-ahead log, never a rollback journal, so a journal to roll back
// means the file is not ours, and only a read-only connection leaves both as they are.
FileClass classifyReadOnly(const std::string& file, std::string* why) {
  OwnedConnection db(openConnection(file, SQLITE_OPEN_READONLY, why));
  if (db == nullptr) return FileClass::transient;
  bool wal = false;
  std::int64_t version = 0;
  const FileClass found = classify(db.get(), &wal, &version, why);
  if (found == FileClass::transient && sqlite3_extended_errcode(db.get()) == SQLITE_READONLY_ROLLBACK) {
    *why = "not a registry store (a rollback journal to replay is beside it, left as it is)";
    return FileClass::foreign;
  }
  return found;
}

}  // namespace store
}  // namespace platform
