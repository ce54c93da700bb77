#include "store/create.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/schema.h"

namespace platform {
namespace store {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class Connection {
 public:
  explicit Connection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool exec(const char* sql) {
    return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Closing the last connection folds the log into the file and removes it.
  bool close() {
    bool ok = sqlite3_close(db_) == SQLITE_OK;
    db_ = nullptr;
    return ok;
  }

 private:
  sqlite3* db_ = nullptr;
};

// A hive in the making: ".user.db.PID.new". Creators hold the directory's lock, so one
// found while holding it was left by a creator that was killed.
std::string temporaryPrefix(HiveId hive) { return std::string(".") + hiveName(hive) + "."; }

bool isTemporary(const char* name, HiveId hive) {
  std::string prefix = temporaryPrefix(hive);
  return std::strncmp(name, prefix.c_str(), prefix.size()) == 0 && std::strstr(name, ".new") != nullptr;
}

void removeTemporaries(const std::string& directory, HiveId hive) {
  DIR* d = opendir(directory.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (isTemporary(e->d_name, hive)) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// The file made, in WAL mode, with everything folded into it.
bool makeFile(const std::string& file) {
  Descriptor fd(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0 || fchmod(fd.get(), 0600) != 0) return false;
  Connection db(file);
  if (!db.exec("PRAGMA journal_mode = WAL") || !db.exec("PRAGMA synchronous = FULL") ||
      !db.exec("BEGIN IMMEDIATE") || !db.exec(kSchema) || !db.exec("COMMIT") || !db.close()) {
    return false;
  }
  struct stat st;
  return lstat((file + "-wal").c_str(), &st) != 0 && fsync(fd.get()) == 0;
}

void removeFile(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((file + suffix).c_str());
}

// The error number of the failure, read as soon as the call that failed returns; EIO
// when the call (SQLite's, say) left none.
int failure() { return errno != 0 ? errno : EIO; }

// The directory, locked against creators; the lock goes with the descriptor.
bool lockDirectory(Descriptor* dir) {
  if (dir->get() < 0) return false;
  int rc;
  while ((rc = flock(dir->get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

int openDirectory(const std::string& directory) {
  return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int createIn(const std::string& directory, HiveId hive) {
  Descriptor dir(openDirectory(directory));
  if (!lockDirectory(&dir)) return failure();
  struct stat st;
  // Looked at again here, holding the directory: it may have changed since the hive was judged.
  if (fstat(dir.get(), &st) != 0) return failure();
  if (!untrustedDirectory(directory, st).empty()) return EPERM;
  removeTemporaries(directory, hive);
  std::string path = hivePath(directory, hive);
  bool exists = lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return failure();
  bool replace = exists && S_ISREG(st.st_mode) && st.st_size == 0 &&
                 lstat((path + "-wal").c_str(), &st) != 0 && lstat((path + "-journal").c_str(), &st) != 0;
  if (exists && !replace) return 0;
  std::string file = directory + "/" + temporaryPrefix(hive) + std::to_string(getpid()) + ".new";
  // A link cannot replace anything: nothing but an empty file is ever overwritten.
  errno = 0;
  bool ok = makeFile(file) && (replace ? rename(file.c_str(), path.c_str()) == 0
                                       : link(file.c_str(), path.c_str()) == 0 || errno == EEXIST);
  const int error = ok ? 0 : failure();
  removeFile(file);
  if (ok) fsync(dir.get());
  return error;
}

}  // namespace

void removeLeftovers(const std::string& directory, HiveId hive) {
  Descriptor dir(openDirectory(directory));
  if (lockDirectory(&dir)) removeTemporaries(directory, hive);
}

int createHive(const std::string& directory, HiveId hive) {
  if (directory.empty()) return ENOENT;
  if (!pathFits(directory)) return ENAMETOOLONG;  // before anything is made
  if (int error = makeStoreDirectory(directory)) return error;
  // SQLite refuses a path with a link in it; the directory's own links are followed here.
  char real[PATH_MAX];
  if (realpath(directory.c_str(), real) == nullptr) return failure();
  if (!pathFits(real)) return ENAMETOOLONG;
  return createIn(real, hive);
}

}  // namespace store
}  // namespace platform
