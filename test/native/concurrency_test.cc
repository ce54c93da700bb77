// Batches and other processes: what each sees, crashes, concurrent writers.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "test/native/check.h"
#include "store/store.h"

using namespace platform;
using namespace native_test;

namespace {

void testBatch() {
  EQ(setSz(kCurrentUser, u"Batch", u"old", u"before"), kSuccess);
  DeferredChild other([] { return getSz(kCurrentUser, u"Batch", u"old") == u"before" ? 0 : 1; });
  {
    StoreBatch batch;
    // First: its key is looked up missing before the batch begins.
    EQ(setSz(kCurrentUser, u"Batch\\New", u"v", u"n"), kSuccess);
    EQ(setSz(kCurrentUser, u"Batch", u"old", u"changed"), kSuccess);
    EQ(setSz(kLocalMachine, u"Batch", u"m", u"m"), kSuccess);
    CHECK(getSz(kCurrentUser, u"Batch\\New", u"v") == u"n");  // seen inside the batch
    EQ(other.run(), 0);  // another process sees none of it yet
  }  // dropped: rolled back
  CHECK(getSz(kCurrentUser, u"Batch", u"old") == u"before");
  EQ(openRc(kCurrentUser, u"Batch\\New"), kErrorFileNotFound);
  EQ(openRc(kLocalMachine, u"Batch"), kErrorFileNotFound);
  {
    StoreBatch batch;
    EQ(setSz(kCurrentUser, u"Batch", u"old", u"changed"), kSuccess);
    EQ(setSz(kLocalMachine, u"Batch", u"m", u"m"), kSuccess);
    CHECK(batch.commit());
    CHECK(!batch.commit());
  }
  CHECK(getSz(kCurrentUser, u"Batch", u"old") == u"changed");
  CHECK(getSz(kLocalMachine, u"Batch", u"m") == u"m");
  EQ(inChild([] { return getSz(kLocalMachine, u"Batch", u"m") == u"m" ? 0 : 1; }), 0);
  // A failed write dooms the batch.
  writeFile(storeDir + "/machine.db", "not a store, just text");
  {
    StoreBatch batch;
    EQ(setSz(kCurrentUser, u"Batch", u"old", u"third"), kSuccess);
    EQ(setSz(kLocalMachine, u"Batch", u"m", u"x"), kErrorAccessDenied);
    CHECK(!batch.commit());
  }
  CHECK(getSz(kCurrentUser, u"Batch", u"old") == u"changed");
}
TEST("batch", testBatch);

void testProcesses() {
  EQ(setSz(kCurrentUser, u"Proc", u"parent", u"p"), kSuccess);
  // A forked child reopens and writes; what it committed survives its crash.
  EQ(inChild([] {
       if (getSz(kCurrentUser, u"Proc", u"parent") != u"p") return 2;
       if (setSz(kCurrentUser, u"Proc", u"child", u"c") != kSuccess) return 3;
       std::abort();
     }),
     100 + SIGABRT);
  CHECK(getSz(kCurrentUser, u"Proc", u"child") == u"c");
  // One open key is one snapshot.
  DeferredChild writer([] { return setSz(kCurrentUser, u"Proc", u"later", u"l") == kSuccess ? 0 : 1; });
  Key k;
  EQ(RegOpenKeyExW(kCurrentUser, u"Proc", 0, kKeyRead, &k), kSuccess);
  EQ(writer.run(), 0);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(k, u"later", nullptr, nullptr, &size), kErrorFileNotFound);
  RegCloseKey(k);
  CHECK(getSz(kCurrentUser, u"Proc", u"later") == u"l");
  // Concurrent writers all succeed.
  const int kWriters = 6, kWrites = 60;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = forkClean();
    if (pid == 0) {
      for (int i = 0; i < kWrites; ++i) {
        std::u16string name = u"w" + std::u16string(1, u'a' + w) + std::u16string(1, u'a' + i % 26) +
                              std::u16string(1, u'a' + i / 26);
        if (setSz(kCurrentUser, u"Proc\\Many", name.c_str(), u"x") != kSuccess) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  int bad = 0;
  for (pid_t pid : pids) {
    int status;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++bad;
  }
  EQ(bad, 0);
  std::uint32_t values = 0;
  EQ(RegOpenKeyExW(kCurrentUser, u"Proc\\Many", 0, kKeyRead, &k), kSuccess);
  EQ(RegQueryInfoKeyW(k, nullptr, &values), kSuccess);
  EQ(values, static_cast<std::uint32_t>(kWriters * kWrites));
  RegCloseKey(k);
}
TEST("processes", testProcesses);

// An open key's write that begins after another process's commit: what the key read
// before that commit is read again, not taken from the cache.
void testWriteAfterTheirs() {
  EQ(setSz(kCurrentUser, u"Theirs", u"theirs", u"old"), kSuccess);
  DeferredChild replace([] { return setSz(kCurrentUser, u"Theirs", u"theirs", u"newer") == kSuccess ? 0 : 1; });
  Key k;
  EQ(RegOpenKeyExW(kCurrentUser, u"Theirs", 0, kKeyRead | kKeySetValue, &k), kSuccess);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(k, u"theirs", nullptr, nullptr, &size), kSuccess);
  EQ(size, 8u);  // "old" and its terminator
  EQ(replace.run(), 0);
  EQ(setRaw(k, u"ours", kRegSz, std::string(4, '\0')), kSuccess);
  EQ(RegQueryValueExW(k, u"theirs", nullptr, nullptr, &size), kSuccess);
  EQ(size, 12u);
  RegCloseKey(k);
}
TEST("a write after another process's commit", testWriteAfterTheirs);

// Each kind of write of ours keeps what this process cached up to date, and a commit of
// another process's right after it is still seen.
void testOwnWritesThenTheirs() {
  struct Write {
    std::function<std::int32_t()> write;
    std::function<bool()> seen;
  };
  const Write ours[] = {
      {[] { return setSz(kCurrentUser, u"Mine", u"same", u"s"); },
       [] { return getSz(kCurrentUser, u"Mine", u"same") == u"s"; }},
      {[] { return setSz(kCurrentUser, u"Mine", u"other", u"changed"); },
       [] { return getSz(kCurrentUser, u"Mine", u"other") == u"changed"; }},
      {[] { return setSz(kCurrentUser, u"Mine", u"new", u"n"); },
       [] { return getSz(kCurrentUser, u"Mine", u"new") == u"n"; }},
      {[] {
         Key k;
         if (RegOpenKeyExW(kCurrentUser, u"Mine", 0, kKeyAllAccess, &k) != kSuccess) return 1;
         std::int32_t rc = RegDeleteValueW(k, u"other");
         RegCloseKey(k);
         return rc;
       },
       [] { return getSz(kCurrentUser, u"Mine", u"other") != u"o"; }},
      {[] { return setSz(kCurrentUser, u"Mine\\Made", u"v", u"m"); },
       [] { return getSz(kCurrentUser, u"Mine\\Made", u"v") == u"m"; }},
      {[] { return RegDeleteTreeW(kCurrentUser, u"Mine\\Tree"); },
       [] {
         return openRc(kCurrentUser, u"Mine\\Tree") == kErrorFileNotFound &&
                openRc(kCurrentUser, u"Mine\\Tree\\Below") == kErrorFileNotFound &&
                getSz(kCurrentUser, u"Mine", u"same") == u"s";
       }},
  };
  int round = 0;
  for (const Write& w : ours) {
    ++round;
    EQ(setSz(kCurrentUser, u"Mine", u"same", u"s"), kSuccess);
    EQ(setSz(kCurrentUser, u"Mine", u"other", u"o"), kSuccess);
    EQ(setSz(kCurrentUser, u"Mine\\Tree\\Below", u"v", u"t"), kSuccess);
    EQ(setSz(kCurrentUser, u"Theirs", u"v", u"before"), kSuccess);
    DeferredChild theirs([] { return setSz(kCurrentUser, u"Theirs", u"v", u"after") == kSuccess ? 0 : 1; });
    // Everything read once, so that the cache holds it.
    CHECK(getSz(kCurrentUser, u"Theirs", u"v") == u"before");
    CHECK(getSz(kCurrentUser, u"Mine", u"other") == u"o");
    CHECK(getSz(kCurrentUser, u"Mine\\Tree\\Below", u"v") == u"t");
    getSz(kCurrentUser, u"Mine", u"new");
    getSz(kCurrentUser, u"Mine\\Made", u"v");
    EQ(w.write(), kSuccess);
    const bool seen = w.seen();
    EQ(theirs.run(), 0);
    const bool theirsSeen = getSz(kCurrentUser, u"Theirs", u"v") == u"after";
    if (!seen || !theirsSeen) std::fprintf(stderr, "  write %d: ours seen %d, theirs seen %d\n", round, seen, theirsSeen);
    CHECK(seen && theirsSeen);
  }
}
TEST("own writes of every kind, then another process's commit", testOwnWritesThenTheirs);

// A replacement with the bytes this process read last is still written when another
// process has changed the value since, and when only the type differs. Through a key
// opened before, so that no open looks at the hive again first.
void testSameBytesWritten() {
  const char16_t ours[] = u"ours";
  const std::string bytes(reinterpret_cast<const char*>(ours), sizeof ours);
  struct Case {
    std::uint32_t type;
    const char16_t* theirs;  // another process's value before ours, or none
    const char16_t* seen;    // what getSz then reads
  };
  const Case cases[] = {{kRegSz, u"theirs", u"ours"}, {kRegBinary, nullptr, u"<type>"}};
  for (const Case& c : cases) {
    DeferredChild theirs([&c] {
      return c.theirs == nullptr || setSz(kCurrentUser, u"Again", u"v", c.theirs) == kSuccess ? 0 : 1;
    });
    EQ(setSz(kCurrentUser, u"Again", u"v", ours), kSuccess);
    CHECK(getSz(kCurrentUser, u"Again", u"v") == ours);
    Key k;
    EQ(RegOpenKeyExW(kCurrentUser, u"Again", 0, kKeySetValue, &k), kSuccess);
    EQ(theirs.run(), 0);
    EQ(setRaw(k, u"v", c.type, bytes), kSuccess);
    RegCloseKey(k);
    EQ(inChild([&c] { return getSz(kCurrentUser, u"Again", u"v") == c.seen ? 0 : 1; }), 0);
  }
}
TEST("a replacement with the bytes read last is written after another's change or of another type",
     testSameBytesWritten);

}  // namespace
