/*
 * Opens one hive database, prepares one statement for each Sql value and lends them out through
 * Step, which binds, steps and resets them. A caller brackets its reads with beginRead and commit;
 * between the two, child may answer from a map that beginRead empties when the data version has
 * moved. Blobs are bound without copying, so the caller's bytes must stay alive while the
 * statement runs.
 */
#include "bench/native/store_floor_hive.h"

#include <sqlite3.h>

#include "bench/native/sql_trace.h"

namespace bench {
namespace {

// Indexed by the number of the Sql value, so the order must follow the enum. The assertion below
// checks the count, not the order.
const char* const kStatements[] = {
    "BEGIN",
    "PRAGMA data_version",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT count(*) FROM keys WHERE parent = ?1",
    "SELECT count(*) FROM vals WHERE key = ?1",
    "SELECT id, fold FROM vals WHERE key = ?1 ORDER BY id",
    "SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT name, type, data FROM vals WHERE id = ?1",
    "INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
};
static_assert(sizeof kStatements / sizeof *kStatements == static_cast<int>(Sql::count),
              "one text per statement");

constexpr int kBusyTimeoutMs = 30000;

}  // namespace

FloorHive::FloorHive(const std::string& path, bool traced) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW |
                                              SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails, and it still has to be closed.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The hive is already in WAL mode; synchronous is per connection, as the store sets it.
  sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  for (int i = 0; i < static_cast<int>(Sql::count); ++i) {
    if (sqlite3_prepare_v3(db_, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i],
                           nullptr) != SQLITE_OK) {
      // Statements prepared so far are still alive, so this close is deferred until the destructor
      // finalizes them.
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return;
    }
  }
  if (traced) traceConnection(db_);
}

FloorHive::~FloorHive() {
  // Finalizing comes first because sqlite3_close refuses a connection that still has statements.
  // Null entries and a null connection are harmless here.
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

bool FloorHive::run(Sql s) { return Step(get(s)).done(); }

void FloorHive::beginRead() {
  reading_ = run(Sql::begin);
  Step q(get(Sql::dataVersion));
  std::int64_t version = q.row() ? q.integer(0) : -1;
  // The version moves when another connection commits, not for this one's own commits, so writing
  // values here keeps the lookups. An unreadable version counts as changed.
  if (version < 0 || version != dataVersion_) children_.clear();
  dataVersion_ = version;
}

void FloorHive::commit() {
  run(Sql::commit);
  reading_ = false;
}

std::int64_t FloorHive::child(std::int64_t parent, const std::string& fold) {
  bool keep = reading_ && dataVersion_ >= 0;
  if (keep) {
    // The parent's fixed eight bytes lead the key, so no two pairs of parent and name collide:
    // "Software" under the root makes 8 + 16 = 24 bytes.
    childKey_.assign(reinterpret_cast<const char*>(&parent), sizeof parent).append(fold);
    auto it = children_.find(childKey_);
    if (it != children_.end()) return it->second;
  }
  Step q(get(Sql::child));
  std::int64_t id = q.bind(1, parent).bind(2, fold).row() ? q.integer(0) : 0;
  // An id of 0 is kept as well, so a repeated miss is also answered without SQL.
  if (keep) children_.emplace(childKey_, id);
  return id;
}

// A reset leaves the bindings in place, so each use must bind all its parameters again.
Step::~Step() { sqlite3_reset(s_); }

Step& Step::bind(int i, std::int64_t v) {
  sqlite3_bind_int64(s_, i, v);
  return *this;
}

Step& Step::bind(int i, const std::string& blob) { return bind(i, blob.data(), blob.size()); }

Step& Step::bind(int i, const void* data, std::size_t size) {
  // A null pointer would bind NULL, which equals nothing in SQL; the literal keeps an empty blob a
  // blob.
  sqlite3_bind_blob64(s_, i, size != 0 ? data : "", size, SQLITE_STATIC);
  return *this;
}

// False covers both the end of the rows and an error.
bool Step::row() { return sqlite3_step(s_) == SQLITE_ROW; }
bool Step::done() { return sqlite3_step(s_) == SQLITE_DONE; }
std::int64_t Step::integer(int column) const { return sqlite3_column_int64(s_, column); }

std::size_t Step::blobBytes(int column) const {
  // The blob is fetched before its size, since fetching may convert the value and change its
  // length.
  const void* p = sqlite3_column_blob(s_, column);
  return p != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(s_, column)) : 0;
}

std::string nameBlob(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += '\0', out += c;
  return out;
}

// "Ab" becomes 00 41 00 42, where nameBlob gives 00 41 00 62.
std::string foldBlob(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += '\0', out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return out;
}

}  // namespace bench
