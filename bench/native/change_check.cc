// What the store pays on every call to know that nothing changed: the watch on the
// store's path (a removed or replaced store or hive) and the WAL-index header (a commit
// by any process), each timed alone through the store's own code, and both together as
// a call meets them. stat and fstat of the hive file are timed beside them, as the
// cheapest checks a watch stands in for. It includes the store's private headers
// (store/hive.h, store/state.h), as no public call reaches the watch or the header check
// alone.
//
//   change_check DIR ROUNDS TARGET_MS [CASE]
// DIR is a store whose user hive holds HKCU\Software (the cases' store). Prints
// "round<TAB>case<TAB>nanoseconds per call", one line per case and round.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/native/stopwatch.h"
#include "store/hive.h"
#include "store/state.h"

namespace {

using namespace platform::store;

struct Case {
  const char* id;
  std::function<void()> call;
};

volatile std::uint64_t sink = 0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: change_check DIR ROUNDS TARGET_MS [CASE]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = std::atoi(argv[2]);
  const double targetMs = std::atof(argv[3]);
  setenv("REGISTRY_STORE", dir.c_str(), 1);

  // A hive whose cache was filled by one read: the next beginRead finds the header
  // unchanged and starts no transaction.
  Hive* hive = new Hive(dir, HiveId::user);
  hive->beginRead();
  const bool seeded = hive->child(Hive::kRootId, u"Software") != 0;
  hive->endRead();
  if (!seeded) {
    std::fprintf(stderr, "change_check: %s holds no HKCU\\Software\n", dir.c_str());
    return 1;
  }
  // One watch armed here, which this thread asks through its ring; one armed by a
  // thread that has ended, which this thread asks through the inotify descriptor.
  Watch watch, armedElsewhere;
  watch.arm(dir);
  std::thread([&] { armedElsewhere.arm(dir); }).join();
  if (watch.changed() || armedElsewhere.changed()) {
    std::fprintf(stderr, "change_check: the watch on %s cannot tell (no inotify?)\n", dir.c_str());
    return 1;
  }
  const std::string file = hivePath(dir, HiveId::user);
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "change_check: cannot open %s\n", file.c_str());
    return 1;
  }
  {
    Call call;
    currentHive(HiveId::user);  // arms the state's own watch
  }

  std::vector<Case> cases = {
      {"watch-ring", [&] { sink = sink + watch.changed(); }},
      {"inotify-read", [&] { sink = sink + armedElsewhere.changed(); }},
      {"log-index-header", [&] {
         hive->beginRead();
         hive->endRead();
       }},
      {"per-call-check", [&] {
         // What a rooted hit adds to the cache lookups: the location, the watch, the header.
         Call call;
         Hive* h = currentHive(HiveId::user);
         h->beginRead();
         h->endRead();
       }},
      {"stat-path", [&] {
         struct stat st;
         sink = sink + (stat(file.c_str(), &st) == 0 ? st.st_nlink : 0);
       }},
      {"fstat-file", [&] {
         struct stat st;
         sink = sink + (fstat(fd, &st) == 0 ? st.st_nlink : 0);
       }},
  };
  if (argc == 5) {
    std::vector<Case> chosen;
    for (Case& c : cases) {
      if (std::strcmp(c.id, argv[4]) == 0) chosen.push_back(c);
    }
    cases = chosen;
  }
  std::uint64_t counter = 0;
  std::vector<std::uint64_t> calls;
  for (Case& c : cases) {
    auto body = [&c](std::uint64_t) { c.call(); };
    calls.push_back(bench::callsFor(body, targetMs, &counter));
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto body = [&c = cases[i]](std::uint64_t) { c.call(); };
      std::printf("%d\t%s\t%.1f\n", round, cases[i].id, bench::nanosecondsPerCall(body, calls[i], &counter));
      std::fflush(stdout);
    }
  }
  close(fd);
  hive->release();
  return 0;
}
