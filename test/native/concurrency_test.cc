// Batches and other processes: what each sees, crashes, concurrent writers.
#include <csignal>
#include <cstdlib>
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

}  // namespace
