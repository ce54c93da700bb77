// The store on disk: where it is, how it is made, files that are not ours, permissions, a full disk.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test/native/check.h"
#include "store/store.h"
#include "store/state.h"

using namespace platform;
using namespace native_test;

namespace {

void testFirstWriteCreatesPrivateFiles() {
  useStore(base + "/made/a/b");
  mode_t old = umask(0);
  EQ(setSz(kCurrentUser, u"Software\\Test", u"v", u"1"), kSuccess);
  umask(0777);
  EQ(setSz(kLocalMachine, u"Software\\Test", u"v", u"1"), kSuccess);
  umask(old);
  EQ(mode(storeDir), 0700);
  EQ(mode(user()), 0600);
  EQ(mode(machine()), 0600);
  EQ(mode(base + "/made/a"), 0700);
}
TEST("first write creates private files", testFirstWriteCreatesPrivateFiles);

void testLocation() {
  unsetenv("REGISTRY_STORE");
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  CHECK(storeDirectory() == "/xdg/data/registry");
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/home/someone", 1);
  CHECK(storeDirectory() == "/home/someone/.local/share/registry");
  unsetenv("XDG_DATA_HOME");
  CHECK(storeDirectory() == "/home/someone/.local/share/registry");
  setenv("REGISTRY_STORE", "", 1);
  CHECK(storeDirectory() == "/home/someone/.local/share/registry");
  useStore(base + "/here");
  CHECK(storeDirectory() == base + "/here");
  // A changed location is a different store.
  EQ(setSz(kCurrentUser, u"K", u"v", u"here"), kSuccess);
  useStore(base + "/there");
  CHECK(getSz(kCurrentUser, u"K", u"v") != u"here");
  EQ(setSz(kCurrentUser, u"K", u"v", u"there"), kSuccess);
  useStore(base + "/here");
  CHECK(getSz(kCurrentUser, u"K", u"v") == u"here");
}
TEST("location", testLocation);

// Hive files that are not stores of ours read as empty, refuse writes and stay as they
// were. They come from the table in test/foreign-hives.js: native.test.js makes one
// store directory for each kind below $REGISTRY_TEST_FOREIGN_HIVES, its name in "kind".
void testForeignFiles() {
  static std::vector<std::string> names;  // each case's name, as current points to it
  const char* dir = std::getenv("REGISTRY_TEST_FOREIGN_HIVES");
  if (dir == nullptr || *dir == 0) {
    skip("REGISTRY_TEST_FOREIGN_HIVES unset: native.test.js makes the hives, with sqlite3");
  } else if (DIR* d = opendir(dir)) {
    std::vector<std::string> cases;
    while (dirent* e = readdir(d)) {
      const std::string c = std::string(dir) + "/" + e->d_name;
      if (e->d_name[0] != '.' && exists(c + "/kind")) cases.push_back(c);
    }
    closedir(d);
    std::sort(cases.begin(), cases.end());
    CHECK(!cases.empty());
    names.reserve(cases.size());
    for (const std::string& c : cases) {
      names.push_back(readFile(c + "/kind"));
      current = names.back().c_str();
      useStore(c + "/store");
      const std::string before = readFile(user());
      const std::string journal = exists(user() + "-journal") ? readFile(user() + "-journal") : "none";
      Key k;
      EQ(RegOpenKeyExW(kCurrentUser, u"", 0, kKeyRead, &k), kSuccess);
      std::uint32_t keys = 9, values = 9;
      EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
      EQ(keys + values, 0u);
      RegCloseKey(k);
      EQ(openRc(kCurrentUser, u"Software\\Hostile"), kErrorFileNotFound);
      EQ(setSz(kCurrentUser, u"Software\\Hostile", u"v", u"no"), kErrorAccessDenied);
      EQ(setSz(kCurrentUser, u"", u"Top", u"no"), kErrorAccessDenied);
      EQ(RegDeleteTreeW(kCurrentUser, nullptr), kSuccess);
      store::shutdown();
      CHECK(readFile(user()) == before);  // through a link, its target
      // None made, and one that was there left as it was.
      CHECK((exists(user() + "-journal") ? readFile(user() + "-journal") : "none") == journal);
      EQ(setSz(kLocalMachine, u"Other", u"v", u"ok"), kSuccess);  // the other hive still works
    }
  } else {
    CHECK(!"REGISTRY_TEST_FOREIGN_HIVES names no directory");
  }
  current = "0-byte file";
  useStore(base + "/zero");
  mkdir(storeDir.c_str(), 0700);
  writeFile(user(), "");
  EQ(openRc(kCurrentUser, u"K"), kErrorFileNotFound);
  EQ(setSz(kCurrentUser, u"K", u"v", u"fresh"), kSuccess);
  CHECK(getSz(kCurrentUser, u"K", u"v") == u"fresh");
}
TEST("foreign files", testForeignFiles);

void testReadOnlyAndOtherUsers() {
  EQ(setSz(kCurrentUser, u"RO", u"v", u"kept"), kSuccess);
  store::shutdown();
  chmod(base.c_str(), 0755);
  chmod(storeDir.c_str(), 0755);
  chmod(user().c_str(), 0644);
  std::string before = readFile(user());
  // Read-only for this user, in a directory it cannot write: SQLite cannot make the log's
  // index, so nothing can be read that is sure to be current. Empty, and writes refused.
  EQ(inChild([] {
       if (!dropPrivileges()) return 2;
       // For a non-root run: our own file and directory made read-only.
       chmod(user().c_str(), 0444);
       chmod(storeDir.c_str(), 0555);
       if (getSz(kCurrentUser, u"RO", u"v") != u"<open 2>") return 3;
       if (setSz(kCurrentUser, u"RO", u"v", u"changed") != kErrorAccessDenied) return 4;
       if (setSz(kCurrentUser, u"RO\\New", u"v", u"x") != kErrorAccessDenied) return 5;
       return 0;
     }),
     0);
  chmod(storeDir.c_str(), 0755);
  CHECK(readFile(user()) == before);
  CHECK(getSz(kCurrentUser, u"RO", u"v") == u"kept");
  if (geteuid() != 0) return skip("another user's file needs root to make");
  // Another user's private file: unreadable, so empty, and never written.
  store::shutdown();
  chmod(user().c_str(), 0600);
  chmod(storeDir.c_str(), 0777);
  EQ(inChild([] {
       if (!dropPrivileges()) return 2;
       if (openRc(kCurrentUser, u"RO") != kErrorFileNotFound) return 3;
       if (setSz(kCurrentUser, u"RO", u"v", u"x") != kErrorAccessDenied) return 4;
       return 0;
     }),
     0);
  CHECK(readFile(user()) == before);
  chmod(storeDir.c_str(), 0700);
}
TEST("read-only and other users", testReadOnlyAndOtherUsers);

void testFullDisk() {
  EQ(setSz(kCurrentUser, u"Full", u"small", u"kept"), kSuccess);
  EQ(inChild([] {
       signal(SIGXFSZ, SIG_IGN);
       // Room for the hive and its index, not for the big value in the log.
       struct stat st;
       if (stat(user().c_str(), &st) != 0) return 5;
       rlim_t room = static_cast<rlim_t>(std::max<off_t>(st.st_size, 32768) + 8192);
       rlimit limit = {room, room};
       setrlimit(RLIMIT_FSIZE, &limit);
       Key k;
       if (RegOpenKeyExW(kCurrentUser, u"Full", 0, kKeySetValue, &k) != kSuccess) return 2;
       std::string big(1 << 20, 'x');
       if (setRaw(k, u"big", kRegBinary, big) == kSuccess) return 3;
       if (setRaw(k, u"small", kRegBinary, big) == kSuccess) return 4;
       RegCloseKey(k);
       return 0;
     }),
     0);
  CHECK(getSz(kCurrentUser, u"Full", u"small") == u"kept");
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(kCurrentUser, u"big", nullptr, nullptr, &size), kErrorFileNotFound);
}
TEST("full disk", testFullDisk);

}  // namespace
