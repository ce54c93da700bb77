/*
 * Works out the store directory from the environment, names the hive files in it, and creates or
 * checks the directory. readStoreDirectory() makes the choice, and isStoreDirectory() repeats it
 * to tell whether a known location still holds. An empty string stands for no directory and passes
 * through hivePath() unchanged. Errors come back as error numbers from makeStoreDirectory() and as
 * text from untrustedDirectory().
 */
#include "store/location.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

void homeDirectory(std::string* out) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != 0) {
    out->assign(home);
    return;
  }
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  // A user without an entry gives 0 with found still null, so both are tested. pw_dir points into
  // buffer and has to be copied before returning.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    out->assign(found->pw_dir);
  } else {
    out->clear();
  }
}

// A relative path is made absolute here, so that it is never read as a URI and names
// the same place for as long as the working directory stays.
void makeAbsolute(std::string* path) {
  if (path->empty() || (*path)[0] == '/') return;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    path->clear();
    return;
  }
  std::string absolute(cwd);
  absolute += '/';
  absolute += *path;
  *path = std::move(absolute);
}

}  // namespace

std::string storeDirectory() {
  std::string directory;
  store::readStoreDirectory(&directory);
  return directory;
}

namespace store {

// XDG asks for an absolute $XDG_DATA_HOME; a relative one is ignored.
void readStoreDirectory(std::string* out) {
  // Asked on every call, and each getenv scans the whole environment: only as far as needed.
  const char* store = std::getenv("REGISTRY_STORE");
  const char* data = store != nullptr && *store != 0 ? nullptr : std::getenv("XDG_DATA_HOME");
  // The first usable setting wins: REGISTRY_STORE as given, then an absolute XDG_DATA_HOME, so
  // that /data gives /data/registry, then the home directory.
  if (store != nullptr && *store != 0) {
    out->assign(store);
  } else if (data != nullptr && data[0] == '/') {
    out->assign(data).append("/registry");
  } else {
    homeDirectory(out);
    if (!out->empty()) out->append("/.local/share/registry");
  }
  makeAbsolute(out);
}

bool isStoreDirectory(const std::string& known) {
  const char* store = std::getenv("REGISTRY_STORE");
  // An absolute value would come out of readStoreDirectory() unchanged, so it can be compared
  // directly. The match is by text: /a and /a/ count as different.
  if (store != nullptr && store[0] == '/') return known == store;
  static std::string* scratch = new std::string;  // only under the state's lock
  readStoreDirectory(scratch);
  return known == *scratch;
}

const char* hiveName(HiveId hive) { return hive == HiveId::user ? "user.db" : "machine.db"; }

std::string hivePath(const std::string& directory, HiveId hive) {
  if (directory.empty()) return directory;
  return directory + "/" + hiveName(hive);
}

bool pathFits(const std::string& directory) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  // The suffix adds 19 characters. With an mxPathname of 512, a directory of 492 characters fits
  // (511) and one of 493 does not.
  std::size_t longest = directory.size() + std::strlen("/machine.db-journal");
  return vfs != nullptr && longest < static_cast<std::size_t>(vfs->mxPathname);
}

int makeStoreDirectory(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  std::string::size_type slash = directory.find_last_of('/');
  if (slash != std::string::npos && slash != 0) {
    // Parents are made first, by recursion that stops at a path that exists or just below the
    // root. A trailing slash is harmless: for /a/b/ this call makes /a/b, and the mkdir below then
    // reports EEXIST.
    if (int error = makeStoreDirectory(directory.substr(0, slash))) return error;
  }
  if (mkdir(directory.c_str(), 0700) != 0) return errno == EEXIST ? 0 : errno;
  // The umask can only take bits away from mkdir's mode: 0300 would leave 0400, and chmod puts
  // back 0700.
  return chmod(directory.c_str(), 0700) == 0 ? 0 : errno;
}

std::string untrustedDirectory(const std::string& directory, const struct stat& st) {
  if (st.st_uid != geteuid()) {
    return "the store directory " + directory + " is owned by another user (uid " +
           std::to_string(st.st_uid) + ")";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the store directory " + directory + " is writable by its group or others (mode " + mode + ")";
  }
  return std::string();
}

std::string untrustedDirectory(const std::string& directory) {
  struct stat st;
  // Empty here also means there was nothing to judge: no path, a failed stat or something other
  // than a directory. stat follows symbolic links, so the target's owner and mode count.
  if (directory.empty() || stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return untrustedDirectory(directory, st);
}

}  // namespace store
}  // namespace platform
