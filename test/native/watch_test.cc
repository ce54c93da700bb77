// The watch on the store's path, and the ring that spares its thread the read.
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "test/native/check.h"
#include "store/poll_ring.h"
#include "store/watch.h"

using namespace platform::store;
using namespace native_test;

namespace {

void testRingTellsItsThread() {
  int fds[2];
  CHECK(pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0);
  {
    PollRing ring;
    if (!ring.poll(fds[0])) {
      skip("no io_uring here");
    } else {
      CHECK(ring.answersHere());
      CHECK(!ring.fired());
      CHECK(write(fds[1], "x", 1) == 1);
      CHECK(ring.fired());  // already when the write has returned
      CHECK(!ring.fired());  // taken
      CHECK(ring.poll(fds[0]));
      CHECK(ring.fired());  // still readable: answered at once
      bool elsewhere = true;
      std::thread([&] { elsewhere = ring.answersHere(); }).join();
      CHECK(!elsewhere);
    }
  }
  close(fds[0]);
  close(fds[1]);
}
TEST("the ring tells the thread that polled when its descriptor became readable", testRingTellsItsThread);

bool move(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void testWatchSeesEveryRename() {
  const std::string dir = base + "/watched";
  CHECK(mkdir(dir.c_str(), 0700) == 0);
  const std::string hive = dir + "/user.db", aside = dir + "/aside", log = dir + "/user.db-wal";
  writeFile(hive, "");
  Watch watch;
  watch.arm(dir);
  CHECK(!watch.changed());
  int missed = 0, imagined = 0;
  for (int i = 0; i < 50; ++i) {
    // SQLite's files come and go beside the hives without changing what the path names.
    writeFile(log, "");
    imagined += watch.changed();
    CHECK(unlink(log.c_str()) == 0);
    imagined += watch.changed();
    CHECK(move(hive, aside));
    missed += !watch.changed();
    watch.arm(dir);
    imagined += watch.changed();
    CHECK(move(aside, hive));
    missed += !watch.changed();
    watch.arm(dir);
  }
  EQ(missed, 0);
  EQ(imagined, 0);
  // Another process's rename is seen once it has ended.
  EQ(inChild([&] { return move(hive, aside) ? 0 : 1; }), 0);
  CHECK(watch.changed());
  watch.arm(dir);
  // A thread that did not arm the watch asks the descriptor, and sees its own rename
  // at once while the thread that armed it waits.
  bool seen = false;
  std::thread([&] { seen = move(aside, hive) && watch.changed(); }).join();
  CHECK(seen);
}
TEST("the watch sees every rename on the path, and nothing beside it", testWatchSeesEveryRename);

}  // namespace
