#include "store/hive.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "store/classify.h"
#include "store/create.h"
#include "store/state.h"
#include "store/upgrade.h"

namespace platform {
namespace store {
namespace {

constexpr const char* kReadOnlyFileSystem =
    "cannot be read: the file system is mounted read-only, and SQLite reads a hive only with "
    "its -shm beside it";

bool onReadOnlyFileSystem(const std::string& directory) {
  struct statvfs fs;
  return statvfs(directory.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

}  // namespace

Hive::Hive(std::string directory, HiveId hive)
    : directory_(std::move(directory)), hiveId_(hive), path_(hivePath(directory_, hive)) {
  open();
}

Hive::~Hive() { close(); }

void Hive::release() {
  if (--refs_ == 0) delete this;
}

bool Hive::current() const {
  struct stat st;
  bool exists = !path_.empty() && lstat(path_.c_str(), &st) == 0;
  switch (state_) {
    case FileState::unavailable: return false;
    case FileState::absent: return !exists && (path_.empty() || errno == ENOENT || errno == ENOTDIR);
    case FileState::empty: return exists && st.st_dev == device_ && st.st_ino == inode_ && st.st_size == 0;
    default: return exists && st.st_dev == device_ && st.st_ino == inode_;
  }
}

void Hive::close() {
  clearCache();
  cacheValid_ = false;
  logIndex_.reset();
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
  state_ = FileState::foreign;
  damaged_ = false;
}

// Looks at the file, then asks SQLite whether it is ours, then makes it ready for calls.
void Hive::open() {
  close();
  state_ = FileState::unavailable;
  problem_.clear();
  std::string file;
  bool anySidecar = false;
  if (!lookAtPath(&file, &anySidecar) || !connect(file, anySidecar) || !prepare()) return;
  state_ = FileState::ready;
  problem_.clear();
  noteLog();
}

void Hive::noteLog() {
  struct stat st;
  if (log_.inode == 0 && wal_ && lstat((path_ + "-wal").c_str(), &st) == 0) log_ = {st.st_dev, st.st_ino};
}

void Hive::forsake(FormerLog* log) {
  if (state_ != FileState::ready) return;
  if (log_.inode != 0) *log = log_;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  close();
  state_ = FileState::foreign;
  problem_ = "replaced or removed at its path while it was open";
}

// What the path names, before any connection: true with the file to open (its directory's
// links resolved) when there is one to ask SQLite about; else the state says why not.
bool Hive::lookAtPath(std::string* file, bool* anySidecar) {
  if (path_.empty()) {
    state_ = FileState::absent;
    return false;
  }
  // Not used at all: another user could have put the hive there, or could read what we write.
  problem_ = untrustedDirectory(directory_);
  if (!problem_.empty()) {
    state_ = FileState::foreign;
    return false;
  }
  struct stat st;
  if (lstat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) state_ = FileState::absent;
    // No hive can be made below a file: a write would fail, so say why at once.
    if (errno != ENOENT) problem_ = std::strerror(errno);
    return false;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  bool anyLog = false;
  if (!S_ISREG(st.st_mode) || !sidecarFilesRegular(path_, &anyLog, anySidecar)) {
    state_ = FileState::foreign;
    problem_ = S_ISLNK(st.st_mode) ? "a symbolic link, which the store does not follow"
               : S_ISREG(st.st_mode) ? "a -wal, -shm or -journal beside it is not a regular file"
                                     : "not a regular file";
    return false;
  }
  // A new file beside the old one's log: SQLite would read the log's pages as the new
  // file's, and fold them into it. Looked at again on each call, until the log is gone.
  FormerLog& former = state().formerLogs[static_cast<int>(hiveId_)];
  if (former.inode != 0) {
    struct stat log;
    if (lstat((path_ + "-wal").c_str(), &log) == 0 && log.st_dev == former.device && log.st_ino == former.inode) {
      problem_ = "replaced without its -wal and -shm: the log beside it is the old file's, and is not read";
      return false;
    }
    former = FormerLog();
  }
  if (st.st_uid != geteuid()) {
    state_ = FileState::foreign;
    problem_ = "owned by another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  if (st.st_size == 0 && !anyLog) {
    state_ = FileState::empty;
    return false;
  }
  // SQLite refuses a path with a link in it; the directory's own links are followed here.
  char real[PATH_MAX];
  if (realpath(directory_.c_str(), real) == nullptr) {
    problem_ = std::strerror(errno);
    return false;
  }
  if (!pathFits(real)) {
    state_ = FileState::foreign;
    problem_ = "its path is longer than SQLite takes";
    return false;
  }
  *file = std::string(real) + "/" + hiveName(hiveId_);
  return true;
}

// A connection to a file of ours, upgraded where it can be; false, closed, when it is not ours.
bool Hive::connect(const std::string& file, bool anySidecar) {
  // Judged before SQLite may write: reading through a read-write connection would roll
  // back a journal beside a file not ours, changing both.
  FileClass before = anySidecar ? classifyReadOnly(file, &problem_) : classifyAlone(file, &problem_);
  if (before == FileClass::foreign) {
    state_ = FileState::foreign;
    return false;
  }
  // A read-only connection may not get as far as the schema (a log with no -shm it can
  // make); the read-write one is then safe only without a journal beside the file.
  struct stat st;
  if (before == FileClass::transient && (!anySidecar || lstat((file + "-journal").c_str(), &st) == 0)) {
    return false;
  }
  db_ = openConnection(file, SQLITE_OPEN_READWRITE, &problem_);
  if (db_ == nullptr) db_ = openConnection(file, SQLITE_OPEN_READONLY, &problem_);
  if (db_ == nullptr) {
    if (onReadOnlyFileSystem(directory_)) problem_ = kReadOnlyFileSystem;
    return false;
  }
  std::int64_t version = 0;
  switch (classify(db_, &wal_, &version, &problem_)) {
    case FileClass::ours: break;
    case FileClass::foreign: closeForeign(); return false;
    case FileClass::transient:
      // SQLite's own words name a file that is missing: the -shm it could not make.
      if (onReadOnlyFileSystem(directory_)) problem_ = kReadOnlyFileSystem;
      close();
      return false;
  }
  readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
  // Failing, it stays version 1 and is read and written with the fold it records.
  if (version == 1 && !readOnly_) version = upgradeToTableFold(db_, &problem_);
  if (version == 0) {
    close();
    return false;
  }
  fold_ = version == 1 ? Fold::library : Fold::table;
  return true;
}

// The statements prepared and the connection set up; false, closed, when the file was
// replaced meanwhile.
bool Hive::prepare() {
  statements_.assign(kStatementCount, nullptr);
  for (const StatementText& s : kStatements) {
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, &statements_[s.id], nullptr) !=
        SQLITE_OK) {
      problem_ = reasonOf(db_);
      close();
      return false;
    }
  }
  // The file opened must be the one looked at: else the next call looks again.
  struct stat st;
  if (lstat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
    problem_ = "replaced while it was opened";
    close();
    return false;
  }
  if (!readOnly_) {
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  }
  // Damage SQLite would otherwise pass over in a page it reads.
  sqlite3_exec(db_, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
  return true;
}

// A missing hive is made, and an empty file replaced by one; then it is looked at anew.
bool Hive::makeWritable() {
  if (state_ == FileState::absent || state_ == FileState::empty) {
    if (path_.empty()) {
      problem_ = "no store directory: REGISTRY_STORE is unset and there is no home directory";
      return false;
    }
    if (int error = createHive(directory_, hiveId_)) {
      problem_ = untrustedDirectory(directory_);
      if (problem_.empty()) problem_ = std::string("cannot be created: ") + std::strerror(error);
      return false;
    }
    open();
  }
  if (state_ == FileState::ready && readOnly_) {
    problem_ = onReadOnlyFileSystem(directory_) ? "opened read-only: the file system is mounted read-only"
                                                : "opened read-only: no write permission";
  }
  if (state_ != FileState::ready || readOnly_) return false;
  if (!leftoversRemoved_) {
    leftoversRemoved_ = true;
    removeLeftovers(directory_, hiveId_);
  }
  return true;
}

sqlite3_stmt* Hive::statement(Statement s) const {
  return state_ == FileState::ready ? statements_[s] : nullptr;
}

int Hive::step(Query& q) {
  int rc = q.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    opFailed_ = true;
    // Else the reason it is not ready stands; after damage, the damage's reason does.
    if (state_ == FileState::ready && !damaged_) {
      problem_ = reasonOf(db_);
      damaged_ = classOfError(rc) == FileClass::foreign;
    }
  }
  return rc;
}

bool Hive::run(Statement s) {
  // Ending a transaction SQLite has already rolled back (a full disk does that) fails as
  // well: the reason of the failure that led here stands.
  const bool ending = s == kRollback || s == kRollbackTo || s == kRelease;
  std::string reason;
  if (ending) reason.swap(problem_);
  Query q(statement(s));
  const bool ok = step(q) == SQLITE_DONE;
  if (ending && !reason.empty()) problem_.swap(reason);
  return ok;
}

bool Hive::readLogIndex(unsigned char* header) {
  return wal_ && !readOnly_ && db_ != nullptr && logIndex_.read(db_, header);
}

void Hive::beginRead() {
  if (readers_++ != 0 || transaction_ != Transaction::none || state_ != FileState::ready) return;
  // A call of the add-on looks at the header once for all its opens.
  const State& s = state();
  const std::uint64_t call = s.callDepth > 0 ? s.calls : 0;
  unsigned char header[kLogIndexHeader];
  if (cacheValid_ && ((call != 0 && headerCurrentIn_ == call) ||
                      (readLogIndex(header) && std::memcmp(header, savedHeader_, kLogIndexHeader) == 0))) {
    headerCurrentIn_ = call;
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
  if (state_ != FileState::ready) return;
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
  followUpgrade();
}

// A version 1 hive this process read may have been upgraded by another since: from the
// snapshot that shows it, names are looked up in the new fold.
void Hive::followUpgrade() {
  if (fold_ == Fold::table) return;
  Query q(statement(kSchemaVersionNow));
  if (step(q) == SQLITE_ROW && q.integer(0) == 2) {
    fold_ = Fold::table;
    clearCache();
  }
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
  return state_ == FileState::ready;
}

bool Hive::cacheUsable() const {
  return cacheValid_ && readers_ > 0 && transaction_ != Transaction::batch;
}

void Hive::clearCache() { cache_.clear(); }

void Hive::afterCall() {
  if (damaged_ && transaction_ == Transaction::none) closeForeign();
}

// Open keys that read again after a write start their read transaction then (snapshot()),
// so that a write through a key closed right after it pays for none.
Status Hive::write(const std::function<Status()>& op) {
  State& s = state();
  bool batch = s.batchDepth > 0;
  // A write's own reason, not an earlier one's; but damage, once seen, stays the reason.
  if (state_ == FileState::ready && !damaged_) problem_.clear();
  if (transaction_ == Transaction::read) endTransaction();
  // A savepoint rolled back would leave the cache ahead of the file: a batch reads again.
  if (batch) keepCacheAt(nullptr);
  if (transaction_ == Transaction::none) {
    if (!makeWritable() || !run(kBeginWrite)) {
      if (batch) s.batchFailed = true;
      afterCall();
      return Status::refused;
    }
    transaction_ = batch ? Transaction::batch : Transaction::write;
    followUpgrade();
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
      return Status::refused;
    }
    Status rc = op();
    if (opFailed_) rc = Status::refused;
    if (rc != Status::ok) run(kRollbackTo);
    run(kRelease);
    if (rc == Status::refused) s.batchFailed = true;
    return rc;
  }
  // Holding the write lock, the header is the one this transaction builds on.
  unsigned char start[kLogIndexHeader] = {};
  keepCacheAt(readLogIndex(start) ? start : nullptr);
  const int pagesBefore = pagesWritten();
  Status rc = op();
  if (opFailed_) rc = Status::refused;
  if (rc == Status::ok && !run(kCommit)) rc = Status::refused;
  transaction_ = Transaction::none;
  if (rc != Status::ok) {
    run(kRollback);
    keepCacheAt(nullptr);  // the op updated the cache with what was rolled back
  } else {
    afterOwnCommit(start, pagesWritten() != pagesBefore);
  }
  noteLog();
  afterCall();
  return rc;
}

Status Hive::writeValue(std::int64_t keyId, std::u16string_view name, const std::string& stored,
                        std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
  const std::string folded = foldedBytes(name.data(), name.size(), fold_);
  const bool alone = transaction_ == Transaction::none || transaction_ == Transaction::read;
  // The first write after opening goes through write(), which clears creation leftovers.
  if (state().batchDepth > 0 || state_ != FileState::ready || readOnly_ || !leftoversRemoved_ ||
      fold_ != Fold::table || !alone) {
    return write([&] {
      if (!exists(keyId)) return Status::keyDeleted;
      // The fold may have changed with an upgrade the write followed.
      const std::string now = foldedBytes(name.data(), name.size(), fold_);
      return setValue(keyId, now, stored, type, data, size) ? Status::ok : Status::refused;
    });
  }
  if (!damaged_) problem_.clear();
  // The cache stays valid only when the header before is the cache's and the one after
  // shows our commit alone (afterOwnCommit).
  unsigned char start[kLogIndexHeader] = {};
  if (!cacheValid_ || !readLogIndex(start) || std::memcmp(start, savedHeader_, kLogIndexHeader) != 0) {
    keepCacheAt(nullptr);
  }
  // The bytes the hive holds now, as the cache knows them: SQLite would write no page for
  // them, so the transaction is not begun either.
  if (cacheValid_ && !damaged_ && cacheHolds(keyId, folded, type, data, size)) return Status::ok;
  if (transaction_ == Transaction::read) endTransaction();
  ++state().generation;
  opFailed_ = false;
  const int pagesBefore = pagesWritten();
  Status rc = Status::ok;
  {
    Query q(statement(kSetValueIfKey));
    q.bind(1, keyId).bind(2, folded).bind(3, stored).bind(4, std::int64_t{type}).bind(5, data, size);
    if (step(q) != SQLITE_DONE) {
      rc = Status::refused;
    } else if (sqlite3_changes(db_) == 0) {
      rc = Status::keyDeleted;
    }
  }
  if (rc == Status::ok) {
    cacheWritten(keyId, folded, type, data, size);
    afterOwnCommit(start, pagesWritten() != pagesBefore);
  } else {
    keepCacheAt(nullptr);
  }
  noteLog();
  afterCall();
  return rc;
}

// The op kept the cache up to date with its own statements, so the cache is valid at the
// header its commit wrote if that commit is the only one since the start. SQLite counts
// each header it writes: anyone else's commit after ours, or ours restarting the log,
// makes the count more than one up. A commit that wrote no page (a row replaced with
// the bytes it held) writes no header: then the header must be the one at the start.
void Hive::afterOwnCommit(const unsigned char* start, bool wrote) {
  unsigned char after[kLogIndexHeader];
  const bool known = cacheValid_ && readLogIndex(after);
  if (known && wrote && changeCount(after) == changeCount(start) + 1) {
    std::memcpy(savedHeader_, after, kLogIndexHeader);
  } else if (!(known && !wrote && std::memcmp(after, start, kLogIndexHeader) == 0)) {
    keepCacheAt(nullptr);
  }
}

// Pages this connection has written to the log, counted by SQLite.
int Hive::pagesWritten() {
  int current = 0, highest = 0;
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 0);
  return current;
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
