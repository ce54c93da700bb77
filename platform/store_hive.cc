#include "platform/store_hive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/registry_services.h"
#include "platform/store_file.h"
#include "platform/store_location.h"
#include "platform/store_query.h"
#include "platform/store_state.h"

namespace platform {
namespace store {
namespace {

constexpr int kBusyTimeoutMs = 30000;

// Values keep their rowid order, which is creation order: an update keeps the row.
constexpr const char* kSchema =
    "PRAGMA application_id = 1382503284;"
    "PRAGMA user_version = 1;"
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " fold BLOB NOT NULL, name BLOB NOT NULL);"
    "CREATE UNIQUE INDEX keys_path ON keys(parent, fold);"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, fold BLOB NOT NULL,"
    " name BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX vals_name ON vals(key, fold);"
    // A batch over both hives: the redo log of the other hive's part, kept in the
    // hive that commits first, and the mark that the other part landed.
    "CREATE TABLE batch_pending(id INTEGER PRIMARY KEY, hive INTEGER NOT NULL, log BLOB NOT NULL);"
    "CREATE TABLE batch_landed(id INTEGER PRIMARY KEY);"
    "INSERT INTO keys(id, parent, fold, name) VALUES(1, 0, x'', x'');";

// Descendants of ?1 (without ?1 itself).
#define BELOW "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1 UNION ALL " \
              "SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "

constexpr const char* kStatements[] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT op",
    "RELEASE op",
    "ROLLBACK TO op",
    "PRAGMA data_version",
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT fold, name FROM keys WHERE parent = ?1 ORDER BY fold",
    "SELECT id, fold FROM vals WHERE key = ?1 ORDER BY id",
    "SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT name, type, data FROM vals WHERE id = ?1",
    "SELECT count(*) FROM keys WHERE parent = ?1",
    "SELECT count(*) FROM vals WHERE key = ?1",
    "INSERT INTO keys(parent, fold, name) VALUES(?1, ?2, ?3)",
    "INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    BELOW "DELETE FROM vals WHERE key IN t OR key = ?1",
    BELOW "DELETE FROM keys WHERE id IN t",
    "DELETE FROM keys WHERE id = ?1",
    "SELECT 1 FROM batch_pending LIMIT 1",
    "SELECT id, hive, log FROM batch_pending ORDER BY id",
    "INSERT INTO batch_pending(id, hive, log) VALUES(?1, ?2, ?3)",
    "DELETE FROM batch_pending WHERE id = ?1",
    "SELECT 1 FROM batch_landed WHERE id = ?1",
    "INSERT INTO batch_landed(id) VALUES(?1)",
    "DELETE FROM batch_landed WHERE id = ?1",
};
#undef BELOW

// How long reads trust that an open store's file is still the one opened.
constexpr std::int64_t kRecheckNs = 20 * 1000000;
// Log pages after which a commit checkpoints, as SQLite does by default.
constexpr int kCheckpointPages = 1000;

std::int64_t monotonicNs() {
  timespec t;
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);  // no system call
#else
  clock_gettime(CLOCK_MONOTONIC, &t);
#endif
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

std::int64_t modifiedNs(const struct stat& st) {
#ifdef __APPLE__
  return st.st_mtimespec.tv_sec * 1000000000LL + st.st_mtimespec.tv_nsec;
#else
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
#endif
}

sqlite3* openConnection(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  // Until the file is known to be ours, closing must not write to it.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// The integer result of a one-row statement, or -1.
std::int64_t scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    v = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  return v;
}

std::string text(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::string v;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    if (const unsigned char* t = sqlite3_column_text(s, 0)) v = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(s);
  return v;
}

}  // namespace

static_assert(sizeof kStatements / sizeof *kStatements == Hive::kStatementCount,
              "one text per statement");

Hive::Hive(std::string directory, HiveId kind)
    : directory_(std::move(directory)), kind_(kind), path_(hivePath(directory_, kind)) {
  identify();
}

Hive::~Hive() { close(); }

void Hive::release() {
  if (--refs_ == 0) delete this;
}

void Hive::dropAfterFork() {
  if (transaction_ == Transaction::write || transaction_ == Transaction::batch) {
    state().leftToParent.emplace_back(device_, inode_);
    db_ = nullptr;
    statements_.clear();
  } else if (db_ != nullptr) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  delete this;
}

void Hive::close() {
  forgetChildren();
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  statements_.clear();
  sqlite3_close(db_);
  db_ = nullptr;
  status_ = Status::absent;
  readOnly_ = false;
}

void Hive::refresh(bool now) {
  if (readers_ != 0 || transaction_ != Transaction::none) return;
  std::int64_t time = monotonicNs();
  if (!now && status_ == Status::ready && time - checked_ < kRecheckNs) return;
  checked_ = time;
  struct stat st;
  bool exists = lstat(path_.c_str(), &st) == 0;
  if (exists == seen_ &&
      (!exists || (st.st_dev == device_ && st.st_ino == inode_ && st.st_size == size_ &&
                   modifiedNs(st) == modified_))) {
    return;
  }
  // The same file grown or shrunk by another process's commits and checkpoints: its
  // size may run behind its header for a moment, so only a changed header means it
  // was replaced in place.
  if (exists && seen_ && status_ == Status::ready && st.st_dev == device_ &&
      st.st_ino == inode_ && headerStillOurs()) {
    size_ = st.st_size;
    modified_ = modifiedNs(st);
    return;
  }
  identify();
}

// Read through the connection's own descriptor: opening and closing the file again
// would drop this process's locks on it, and another process would then take itself for
// the last one and delete the log we still write to.
bool Hive::headerStillOurs() {
  sqlite3_file* file = nullptr;
  if (db_ == nullptr ||
      sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return false;
  }
  unsigned char header[100];
  return file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK &&
         hasOurHeader(header, sizeof header);
}

void Hive::identify() {
  if (db_ != nullptr) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  close();
  struct stat st;
  seen_ = lstat(path_.c_str(), &st) == 0;
  device_ = seen_ ? st.st_dev : 0;
  inode_ = seen_ ? st.st_ino : 0;
  size_ = seen_ ? st.st_size : 0;
  modified_ = seen_ ? modifiedNs(st) : 0;
  checked_ = monotonicNs();
  for (const auto& file : state().leftToParent) {
    if (seen_ && file.first == device_ && file.second == inode_) {
      status_ = Status::unusable;
      return;
    }
  }
  switch (inspect(path_)) {
    case Found::absent: status_ = Status::absent; break;
    case Found::empty: status_ = Status::empty; break;
    case Found::foreign: status_ = Status::unusable; break;
    case Found::ours: status_ = openOurs() ? Status::ready : Status::unusable; break;
  }
  if (status_ == Status::unusable) close(), status_ = Status::unusable;
}

bool Hive::openOurs() {
  db_ = openConnection(path_, SQLITE_OPEN_READWRITE);
  if (db_ == nullptr) db_ = openConnection(path_, SQLITE_OPEN_READONLY);
  if (db_ == nullptr) return false;
  readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
  std::int64_t version = scalar(db_, "PRAGMA user_version");
  if (version < 0 && readOnly_) {
    // A read-only WAL store whose shared-memory file cannot be made here.
    sqlite3_close(db_);
    db_ = openConnection(immutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (db_ == nullptr) return false;
    version = scalar(db_, "PRAGMA user_version");
  }
  // The write-ahead log may hold a newer header than the file.
  if (version != kSchemaVersion || scalar(db_, "PRAGMA application_id") != kApplicationId) {
    return false;
  }
  // Our statements prepare only against our schema; nothing is written before that.
  statements_.assign(kStatementCount, nullptr);
  for (int i = 0; i < kStatementCount; ++i) {
    if (sqlite3_prepare_v3(db_, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i],
                           nullptr) != SQLITE_OK) {
      return false;
    }
  }
  if (!readOnly_) {
    Query q(statements_[kAnyPending]);
    recover_ = q.row();
  }
  if (!readOnly_) {
    if (text(db_, "PRAGMA journal_mode") != "wal") scalar(db_, "PRAGMA journal_mode = WAL");
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    sqlite3_wal_hook(db_, &Hive::checkpointed, this);
  }
  return true;
}

// Checkpoints as SQLite's automatic ones would, then remembers what our own checkpoint
// made of the file: refresh() would otherwise take it for somebody else's change and
// reopen the hive, and a reopened hive that no other process holds rebuilds the log's
// index from the whole log, which then never restarts and makes every write slower.
int Hive::checkpointed(void* hive, sqlite3* db, const char* name, int pages) {
  if (pages < kCheckpointPages) return SQLITE_OK;
  sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  Hive* h = static_cast<Hive*>(hive);
  struct stat st;
  if (lstat(h->path_.c_str(), &st) == 0 && st.st_dev == h->device_ && st.st_ino == h->inode_) {
    h->size_ = st.st_size;
    h->modified_ = modifiedNs(st);
  }
  return SQLITE_OK;
}

// Makes an empty file a store: schema first, in rollback-journal mode, so the header
// with our application id is in the file itself before the switch to WAL.
bool Hive::initialise() {
  sqlite3* db = openConnection(path_, SQLITE_OPEN_READWRITE);
  if (db == nullptr) return false;
  bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok && scalar(db, "SELECT count(*) FROM sqlite_master") == 0 &&
      scalar(db, "PRAGMA application_id") == 0) {
    ok = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ok;
}

// Brings the hive to a writable store, making the directory and file when missing.
bool Hive::makeWritable() {
  if (status_ == Status::absent && !directory_.empty()) {
    if (!makeStoreDirectory(directory_)) return false;
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      bool ok = fchmod(fd, 0600) == 0;
      ::close(fd);
      if (!ok) return false;
    } else if (errno != EEXIST) {
      return false;
    }
    identify();
  }
  if (status_ == Status::empty && initialise()) identify();
  return status_ == Status::ready && !readOnly_;
}

sqlite3_stmt* Hive::statement(Statement s) const {
  return status_ == Status::ready ? statements_[s] : nullptr;
}

bool Hive::run(Statement s) {
  Query q(statement(s));
  return q.done();
}

bool Hive::failed(int rc) {
  bool bad = rc != SQLITE_DONE && rc != SQLITE_ROW;
  if (bad) opFailed_ = true;
  return bad;
}

void Hive::beginRead() {
  if (readers_++ == 0 && transaction_ == Transaction::none) startRead();
}

void Hive::endRead() {
  if (--readers_ == 0 && transaction_ == Transaction::read) {
    if (!run(kCommit)) run(kRollback);
    transaction_ = Transaction::none;
  }
}

void Hive::resumeReading() {
  transaction_ = Transaction::none;
  if (readers_ != 0) startRead();
}

// The data version's statement is the first of the transaction, so it takes the
// snapshot: the kept child lookups are valid in it when the version has not moved.
void Hive::startRead() {
  if (status_ != Status::ready || !run(kBegin)) return;
  transaction_ = Transaction::read;
  Query q(statement(kDataVersion));
  std::int64_t version = q.row() ? q.integer(0) : -1;
  if (version < 0 || version != dataVersion_) forgetChildren();
  dataVersion_ = version;
}

void Hive::forgetChildren() {
  children_.clear();
  dataVersion_ = -1;
}

std::int32_t Hive::write(const std::function<std::int32_t()>& op) {
  State& s = state();
  bool batch = s.batchDepth > 0;
  if (transaction_ == Transaction::read) {
    if (!run(kCommit)) run(kRollback);
    transaction_ = Transaction::none;
  }
  if (transaction_ == Transaction::none) {
    if (!makeWritable() || !run(kBeginWrite)) {
      resumeReading();
      if (batch) s.batchFailed = true;
      return kErrorAccessDenied;
    }
    transaction_ = batch ? Transaction::batch : Transaction::write;
    if (batch) retain(), s.batchHives.push_back(this);
  }
  ++s.generation;
  opFailed_ = false;
  if (batch) {
    if (!run(kSavepoint)) {
      s.batchFailed = true;
      return kErrorAccessDenied;
    }
    std::size_t logged = redo_.size();
    std::int32_t rc = op();
    if (opFailed_) rc = kErrorAccessDenied;
    if (rc != kSuccess) run(kRollbackTo), redo_.resize(logged);
    run(kRelease);
    if (rc == kErrorAccessDenied) s.batchFailed = true;
    return rc;
  }
  std::int32_t rc = op();
  if (opFailed_) rc = kErrorAccessDenied;
  if (rc == kSuccess && !run(kCommit)) rc = kErrorAccessDenied;
  if (rc != kSuccess) run(kRollback);
  resumeReading();
  return rc;
}

bool Hive::finishBatch(bool commit) {
  bool ok = commit && run(kCommit);
  if (!ok) run(kRollback);
  redo_.clear();
  resumeReading();
  release();
  return ok;
}

}  // namespace store
}  // namespace platform
