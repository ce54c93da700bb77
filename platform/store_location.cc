/*
 * Works out the store's directory from the environment or the password database, and creates it on
 * demand. readStoreDirectory() takes the first source that gives an answer, and hivePath() appends
 * the hive's file name. An empty string stands for no location and passes through hivePath()
 * unchanged.
 */
#include "platform/store_location.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store_batch.h"

namespace platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string homeDirectory() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  // The entry's strings point into buffer, so pw_dir is copied into the returned string before
  // buffer goes away.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return std::string();
}

}  // namespace

// $REGISTRY_STORE, else $XDG_DATA_HOME/registry (an absolute one only, as XDG asks),
// else ~/.local/share/registry. Empty when none can be told.
std::string storeDirectory() {
  std::string directory;
  store::readStoreDirectory(&directory);
  return directory;
}

namespace store {

void readStoreDirectory(std::string* out) {
  const char* store = std::getenv("REGISTRY_STORE");
  if (store != nullptr && *store != 0) {
    out->assign(store);
    return;
  }
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') {
    out->assign(data).append("/registry");
    return;
  }
  std::string home = homeDirectory();
  if (home.empty()) {
    out->clear();
  } else {
    out->assign(home).append("/.local/share/registry");
  }
}

std::string hivePath(const std::string& directory, HiveId hive) {
  // Otherwise an empty directory would yield /user.db at the file system's root.
  if (directory.empty()) return directory;
  return directory + (hive == HiveId::user ? "/user.db" : "/machine.db");
}

bool makeStoreDirectory(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  std::string::size_type slash = directory.find_last_of('/');
  // Parents come first: for /a/b/c with only /a present, the calls descend to /a, then make /a/b
  // and /a/b/c.
  if (slash != std::string::npos && slash != 0 && !makeStoreDirectory(directory.substr(0, slash))) {
    return false;
  }
  // Another process may have created it since the stat.
  if (mkdir(directory.c_str(), 0700) != 0) return errno == EEXIST;
  // The umask can clear bits from mkdir's mode; chmod sets exactly 0700.
  return chmod(directory.c_str(), 0700) == 0;
}

}  // namespace store
}  // namespace platform
