// Races with another process, made to happen at the one moment that matters: the link
// step wraps two calls of the store (build.sh: -Wl,--wrap), and a test arms a hook that
// runs once, just before the wrapped call does.
//   open             the store opening the temporary file of a hive it creates
//   WalIndex::read   the store reading the WAL-index header, hooked on the first read
//                    after its own commit
#include <cstdarg>
#include <fcntl.h>
#include <functional>
#include <sqlite3.h>
#include <string>

#include "store/wal_index.h"
#include "test/native/check.h"

using namespace platform;
using namespace native_test;

namespace {

std::function<void()> onTemporaryOpen;
std::function<void()> afterOwnCommit;
std::int64_t changesBefore = -1;

bool endsWith(const char* text, const std::string& end) {
  const std::string s = text;
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

void runOnce(std::function<void()>* hook) {
  std::function<void()> f = std::move(*hook);
  *hook = nullptr;
  f();
}

}  // namespace

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (onTemporaryOpen && endsWith(path, ".new")) runOnce(&onTemporaryOpen);
  return __real_open(path, flags, mode);
}

// WalIndex::read(sqlite3*, unsigned char*), with the object as its first argument.
extern "C" bool __real__ZN8platform5store8WalIndex4readEP7sqlite3Ph(store::WalIndex* self, sqlite3* db,
                                                                     unsigned char* header);
extern "C" bool __wrap__ZN8platform5store8WalIndex4readEP7sqlite3Ph(store::WalIndex* self, sqlite3* db,
                                                                     unsigned char* header) {
  if (afterOwnCommit) {
    // Changes counted by the connection, out of any transaction: its own commit is done.
    const std::int64_t changes = sqlite3_total_changes64(db);
    if (changesBefore < 0) {
      changesBefore = changes;
    } else if (changes != changesBefore && sqlite3_get_autocommit(db) != 0) {
      runOnce(&afterOwnCommit);
    }
  }
  return __real__ZN8platform5store8WalIndex4readEP7sqlite3Ph(self, db, header);
}

namespace {

// Another connection commits a new text for HKCU\Hooked's value v right after this
// process committed a write to the hive: the cache must not take that commit for ours.
void testCommitRightAfterOurs() {
  useStore(base + "/after-commit");
  EQ(setSz(kCurrentUser, u"Hooked", u"v", u"one"), kSuccess);
  EQ(setSz(kCurrentUser, u"Hooked", u"w", u"x"), kSuccess);
  CHECK(getSz(kCurrentUser, u"Hooked", u"v") == u"one");
  CHECK(getSz(kCurrentUser, u"Hooked", u"v") == u"one");  // now from the cache
  bool committed = false;
  changesBefore = -1;
  afterOwnCommit = [&] {
    sqlite3* db = nullptr;
    CHECK(sqlite3_open_v2(user().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // "two" and its terminator, UTF-16LE, for the value whose folded name is "V".
    committed = sqlite3_exec(db, "UPDATE vals SET data = x'740077006f000000' WHERE fold = x'0056'",
                             nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_changes(db) == 1;
    sqlite3_close(db);
  };
  EQ(setSz(kCurrentUser, u"Hooked", u"w", u"y"), kSuccess);
  afterOwnCommit = nullptr;
  CHECK(committed);
  CHECK(getSz(kCurrentUser, u"Hooked", u"v") == u"two");
}
TEST("another's commit right after our own is not taken for ours", testCommitRightAfterOurs);

// A file that appears at the hive path while the store makes its hive stays as it is:
// the new hive goes in by link, which replaces nothing, and the file is then judged.
void testFileAppearsWhileCreating() {
  useStore(base + "/appears");
  const std::string foreign = "not a hive, put here by somebody else\n";
  onTemporaryOpen = [&] { writeFile(user(), foreign); };
  EQ(setSz(kCurrentUser, u"K", u"v", u"mine"), kErrorAccessDenied);
  CHECK(!onTemporaryOpen);
  CHECK(readFile(user()) == foreign);
  CHECK(getSz(kCurrentUser, u"K", u"v") != u"mine");
}
TEST("a file put at the hive path while it is created stays", testFileAppearsWhileCreating);

}  // namespace
