#include "store/hive.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry_services.h"
#include "store/create.h"
#include "store/state.h"

namespace platform {
namespace store {
namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr std::size_t kLogIndexHeader = 48;  // one of the two copies SQLite keeps

enum class Verdict { ours, foreign, transient };

// The WAL-index header's change counter, in native byte order like the rest of it.
std::uint32_t changeCount(const unsigned char* header) {
  std::uint32_t count;
  std::memcpy(&count, header + 8, sizeof count);
  return count;
}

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

Verdict verdictOf(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Verdict::foreign : Verdict::transient;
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

// The schema as a new hive gets it, made once in memory.
const std::string& expectedSchema() {
  static const std::string* schema = [] {
    auto* s = new std::string;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    OwnedConnection db(raw);
    if (rc == SQLITE_OK && sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) == SQLITE_OK) {
      schemaOf(db.get(), s);
    }
    return s;
  }();
  return *schema;
}

// SQLite's message for the last failure, with the system's when there was one.
std::string reasonOf(sqlite3* db) {
  std::string reason = sqlite3_errmsg(db);
  if (int error = sqlite3_system_errno(db)) reason.append(": ").append(std::strerror(error));
  return reason;
}

// SQLite's reading of the file: reading it runs WAL recovery or a journal's rollback.
// *why says what stops it from being ours.
Verdict judge(sqlite3* db, bool* wal, std::string* why) {
  std::int64_t id = 0, version = 0;
  std::string schema;
  // One after the other: past a busy timeout, a second query would wait it out again.
  int rc = scalar(db, "PRAGMA application_id", &id);
  if (rc == SQLITE_OK) rc = scalar(db, "PRAGMA user_version", &version);
  if (rc == SQLITE_OK) rc = schemaOf(db, &schema);
  if (rc != SQLITE_OK) {
    *why = reasonOf(db);
    return verdictOf(rc);
  }
  if (id != kApplicationId) {
    *why = "not a registry store (another application's database)";
    return Verdict::foreign;
  }
  if (version != kSchemaVersion) {
    *why = "a registry store of version " + std::to_string(version) + ", this one reads version " +
           std::to_string(kSchemaVersion);
    return Verdict::foreign;
  }
  if (schema != expectedSchema()) {
    *why = "not a registry store (its tables, indexes or triggers are not the store's)";
    return Verdict::foreign;
  }
  OwnedStatement s = prepareOnce(db, "PRAGMA journal_mode", &rc);
  *wal = false;
  if (rc == SQLITE_OK && sqlite3_step(s.get()) == SQLITE_ROW) {
    const unsigned char* mode = sqlite3_column_text(s.get(), 0);
    *wal = mode != nullptr && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
  }
  return Verdict::ours;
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

// SQLite's own files beside the hive are refused when they are links or not files.
bool besideAreFiles(const std::string& path, bool* anyLog, bool* anyBeside) {
  *anyLog = *anyBeside = false;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat st;
    if (lstat((path + suffix).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) return false;
    *anyBeside = true;
    if (suffix[1] != 's' && st.st_size > 0) *anyLog = true;
  }
  return true;
}

// A file alone, read without locks and without making a log or shared memory beside
// it: a foreign file is judged without leaving anything behind.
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

Verdict judgeAlone(const std::string& file, std::string* why) {
  OwnedConnection db(openConnection(immutableUri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, why));
  if (db == nullptr) return Verdict::transient;
  bool wal = false;
  return judge(db.get(), &wal, why);
}

}  // namespace

Hive::Hive(std::string directory, HiveId kind)
    : directory_(std::move(directory)), kind_(kind), path_(hivePath(directory_, kind)) {
  identify();
}

Hive::~Hive() { close(); }

void Hive::release() {
  if (--refs_ == 0) delete this;
}

bool Hive::current() const {
  struct stat st;
  bool exists = !path_.empty() && lstat(path_.c_str(), &st) == 0;
  switch (status_) {
    case Status::unavailable: return false;
    case Status::absent: return !exists && (path_.empty() || errno == ENOENT || errno == ENOTDIR);
    case Status::empty: return exists && st.st_dev == device_ && st.st_ino == inode_ && st.st_size == 0;
    default: return exists && st.st_dev == device_ && st.st_ino == inode_;
  }
}

void Hive::close() {
  clearCache();
  cacheValid_ = false;
  logIndex_ = nullptr;
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  statements_.clear();
  sqlite3_close(db_);
  db_ = nullptr;
  transaction_ = Transaction::none;
  readOnly_ = false;
}

// Damage reported: nothing more goes to the file or its log, not even a checkpoint.
void Hive::closeForeign() {
  if (db_ != nullptr) {
    if (damaged_) problem_.insert(0, "damaged: ");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  close();
  status_ = Status::foreign;
  damaged_ = false;
}

void Hive::identify() {
  close();
  status_ = Status::unavailable;
  problem_.clear();
  if (path_.empty()) {
    status_ = Status::absent;
    return;
  }
  // Not used at all: another user could have put the hive there, or could read what we write.
  problem_ = untrustedDirectory(directory_);
  if (!problem_.empty()) {
    status_ = Status::foreign;
    return;
  }
  struct stat st;
  if (lstat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) status_ = Status::absent;
    // No hive can be made below a file: a write would fail, so say why at once.
    if (errno != ENOENT) problem_ = std::strerror(errno);
    return;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  bool anyLog = false, anyBeside = false;
  if (!S_ISREG(st.st_mode) || !besideAreFiles(path_, &anyLog, &anyBeside)) {
    status_ = Status::foreign;
    problem_ = S_ISLNK(st.st_mode) ? "a symbolic link, which the store does not follow"
               : S_ISREG(st.st_mode) ? "a -wal, -shm or -journal beside it is not a regular file"
                                     : "not a regular file";
    return;
  }
  if (st.st_uid != geteuid()) {
    status_ = Status::foreign;
    problem_ = "owned by another user (uid " + std::to_string(st.st_uid) + ")";
    return;
  }
  if (st.st_size == 0 && !anyLog) {
    status_ = Status::empty;
    return;
  }
  // SQLite refuses a path with a link in it; the directory's own links are followed here.
  char real[PATH_MAX];
  if (realpath(directory_.c_str(), real) == nullptr) {
    problem_ = std::strerror(errno);
    return;
  }
  if (!pathFits(real)) {
    status_ = Status::foreign;
    problem_ = "its path is longer than SQLite takes";
    return;
  }
  std::string file = std::string(real) + "/" + hiveName(kind_);
  if (!anyBeside) {
    switch (judgeAlone(file, &problem_)) {
      case Verdict::ours: break;
      case Verdict::foreign: status_ = Status::foreign; return;
      case Verdict::transient: return;
    }
  }
  db_ = openConnection(file, SQLITE_OPEN_READWRITE, &problem_);
  if (db_ == nullptr) db_ = openConnection(file, SQLITE_OPEN_READONLY, &problem_);
  if (db_ == nullptr) return;
  switch (judge(db_, &wal_, &problem_)) {
    case Verdict::ours: break;
    case Verdict::foreign: closeForeign(); return;
    case Verdict::transient: close(); return;
  }
  readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
  statements_.assign(kStatementCount, nullptr);
  for (const StatementText& s : kStatements) {
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, &statements_[s.id], nullptr) !=
        SQLITE_OK) {
      problem_ = reasonOf(db_);
      close();
      return;
    }
  }
  // The file opened must be the one looked at: else the next call looks again.
  if (lstat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
    problem_ = "replaced while it was opened";
    close();
    return;
  }
  if (!readOnly_) {
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  }
  // Damage SQLite would otherwise pass over in a page it reads.
  sqlite3_exec(db_, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
  status_ = Status::ready;
  problem_.clear();
}

// A missing hive is made, and an empty file replaced by one; then it is looked at anew.
bool Hive::makeWritable() {
  if (status_ == Status::absent || status_ == Status::empty) {
    if (path_.empty()) {
      problem_ = "no store directory: REGISTRY_STORE is unset and there is no home directory";
      return false;
    }
    if (!createHive(directory_, kind_)) {
      const int error = errno;
      problem_ = untrustedDirectory(directory_);
      if (problem_.empty()) problem_ = std::string("cannot be created: ") + std::strerror(error);
      return false;
    }
    identify();
  }
  if (status_ == Status::ready && readOnly_) problem_ = "opened read-only: no write permission";
  if (status_ != Status::ready || readOnly_) return false;
  if (!leftoversRemoved_) {
    leftoversRemoved_ = true;
    removeLeftovers(directory_, kind_);
  }
  return true;
}

sqlite3_stmt* Hive::statement(Statement s) const {
  return status_ == Status::ready ? statements_[s] : nullptr;
}

int Hive::step(Query& q) {
  int rc = q.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    opFailed_ = true;
    // Else the reason it is not ready stands; after damage, the damage's reason does.
    if (status_ == Status::ready && !damaged_) {
      problem_ = reasonOf(db_);
      damaged_ = verdictOf(rc) == Verdict::foreign;
    }
  }
  return rc;
}

bool Hive::run(Statement s) {
  Query q(statement(s));
  return step(q) == SQLITE_DONE;
}

// SQLite's readers take the header as valid when both copies agree and it is
// initialised; anything else means the normal read transaction.
bool Hive::readLogIndex(unsigned char* header) {
  if (logIndex_ == nullptr) {
    if (!wal_ || readOnly_ || db_ == nullptr) return false;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return false;
    }
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || region == nullptr) return false;
    logIndex_ = static_cast<const volatile unsigned char*>(region);
  }
  // In words (the region is page-aligned): byte by byte, the check took four times as long.
  constexpr std::size_t kWords = kLogIndexHeader / sizeof(std::uint64_t);
  const auto* words = reinterpret_cast<const volatile std::uint64_t*>(logIndex_);
  std::uint64_t first[kWords], second[kWords];
  for (std::size_t i = 0; i < kWords; ++i) first[i] = words[i];
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  for (std::size_t i = 0; i < kWords; ++i) second[i] = words[kWords + i];
  std::memcpy(header, first, kLogIndexHeader);
  return header[12] != 0 && std::memcmp(first, second, kLogIndexHeader) == 0;
}

void Hive::beginRead() {
  if (readers_++ != 0 || transaction_ != Transaction::none || status_ != Status::ready) return;
  unsigned char header[kLogIndexHeader];
  if (cacheValid_ && readLogIndex(header) && std::memcmp(header, savedHeader_, kLogIndexHeader) == 0) {
    return;  // nothing committed since: the cache answers, and a miss begins the transaction
  }
  startRead();
}

void Hive::endRead() {
  if (--readers_ != 0) return;
  if (transaction_ == Transaction::read) endTransaction();
  afterCall();
}

// The snapshot is the WAL-index header read before the transaction's first read when it
// is still the same after it: then the cache may hold what this snapshot shows.
void Hive::startRead() {
  if (status_ != Status::ready) return;
  unsigned char before[kLogIndexHeader], after[kLogIndexHeader];
  bool known = readLogIndex(before);
  if (!run(kBegin)) return;
  transaction_ = Transaction::read;
  {  // the first read takes the snapshot (the root itself is never read); not from the cache
    Query q(statement(kExists));
    step(q.bind(1, kRootId + 1));
  }
  known = known && readLogIndex(after) && std::memcmp(before, after, kLogIndexHeader) == 0;
  keepCacheAt(known ? before : nullptr);
}

// The cache holds what the hive showed at savedHeader_: at another header it starts again
// empty, and at an unknown one (null) it is not used.
void Hive::keepCacheAt(const unsigned char* header) {
  if (header == nullptr || !cacheValid_ || std::memcmp(header, savedHeader_, kLogIndexHeader) != 0) {
    clearCache();
  }
  cacheValid_ = header != nullptr;
  if (cacheValid_) std::memcpy(savedHeader_, header, kLogIndexHeader);
}

void Hive::endTransaction() {
  if (!run(kCommit)) run(kRollback);
  transaction_ = Transaction::none;
}

// Inside a read, a lookup the cache cannot answer needs the transaction.
bool Hive::snapshot() {
  if (transaction_ == Transaction::none && readers_ > 0) startRead();
  return status_ == Status::ready;
}

bool Hive::cacheUsable() const {
  return cacheValid_ && readers_ > 0 && transaction_ != Transaction::batch;
}

void Hive::clearCache() {
  children_.clear();
  knownKeys_.clear();
  values_.clear();
  cachedBytes_ = 0;
}

void Hive::afterCall() {
  if (damaged_ && transaction_ == Transaction::none) closeForeign();
}

// Open keys that read again after a write start their read transaction then (snapshot()),
// so that a write through a key closed right after it pays for none.
std::int32_t Hive::write(const std::function<std::int32_t()>& op) {
  State& s = state();
  bool batch = s.batchDepth > 0;
  // A write's own reason, not an earlier one's; but damage, once seen, stays the reason.
  if (status_ == Status::ready && !damaged_) problem_.clear();
  if (transaction_ == Transaction::read) endTransaction();
  // A savepoint rolled back would leave the cache ahead of the file: a batch reads again.
  if (batch) keepCacheAt(nullptr);
  if (transaction_ == Transaction::none) {
    if (!makeWritable() || !run(kBeginWrite)) {
      if (batch) s.batchFailed = true;
      afterCall();
      return kErrorAccessDenied;
    }
    transaction_ = batch ? Transaction::batch : Transaction::write;
    if (batch) {
      retain();
      s.batchHives.push_back(this);
    }
  }
  ++s.generation;
  opFailed_ = false;
  if (batch) {
    if (!run(kSavepoint)) {
      s.batchFailed = true;
      return kErrorAccessDenied;
    }
    std::int32_t rc = op();
    if (opFailed_) rc = kErrorAccessDenied;
    if (rc != kSuccess) run(kRollbackTo);
    run(kRelease);
    if (rc == kErrorAccessDenied) s.batchFailed = true;
    return rc;
  }
  // Holding the write lock, the header is the one this transaction builds on.
  unsigned char start[kLogIndexHeader] = {};
  keepCacheAt(readLogIndex(start) ? start : nullptr);
  std::int64_t changes = sqlite3_total_changes64(db_);
  std::int32_t rc = op();
  if (opFailed_) rc = kErrorAccessDenied;
  if (rc == kSuccess && !run(kCommit)) rc = kErrorAccessDenied;
  if (rc != kSuccess) run(kRollback);
  transaction_ = Transaction::none;
  afterOwnCommit(start, rc == kSuccess && sqlite3_total_changes64(db_) != changes);
  afterCall();
  return rc;
}

// The op kept the cache up to date with its own statements, so the cache is valid at the
// header its commit wrote if that commit is the only one since the start. SQLite counts
// each header it writes: anyone else's commit after ours, or ours restarting the log,
// makes the count more than one up. A commit that changed no row writes no header, and
// then another's could pass for it.
void Hive::afterOwnCommit(const unsigned char* start, bool wrote) {
  unsigned char after[kLogIndexHeader];
  if (cacheValid_ && wrote && readLogIndex(after) && changeCount(after) == changeCount(start) + 1) {
    std::memcpy(savedHeader_, after, kLogIndexHeader);
  } else {
    keepCacheAt(nullptr);
  }
}

bool Hive::finishBatch(bool commit) {
  bool ok = commit && run(kCommit);
  if (!ok) run(kRollback);
  transaction_ = Transaction::none;
  afterCall();
  release();
  return ok;
}

}  // namespace store
}  // namespace platform
