// The store floor: the SQLite statements the store runs for each JavaScript-level
// case, on the same hive files, with nothing in between.
//   store_floor --version              the SQLite library's version
//   store_floor --trace STORE          "case<TAB>statement" for one call of each case
//   store_floor STORE ROUNDS TARGET_MS FIRST_CALL [CASE]
//                                      "round<TAB>case<TAB>nanoseconds per call", for
//                                      every case or only CASE (for profiling); calls
//                                      are numbered from FIRST_CALL, so that runs in
//                                      turn never write the same new value
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/native/sql_trace.h"
#include "bench/native/stopwatch.h"
#include "bench/native/store_floor_cases.h"

namespace {

int trace(const std::string& store) {
  bench::Floor floor(store, true);
  if (!floor.ok()) return std::fprintf(stderr, "store_floor: no store at %s\n", store.c_str()), 1;
  for (bench::FloorCase& c : floor.cases(true)) {
    c.call(0);  // twice, as the store's trace does: the steady state is traced
    c.call(0);
    bench::startTrace();
    c.call(1);
    for (const std::string& sql : bench::stopTrace()) std::printf("%s\t%s\n", c.id.c_str(), sql.c_str());
  }
  return 0;
}

volatile std::uint64_t sink = 0;

int time(const std::string& store, int rounds, double targetMs, std::uint64_t firstCall,
         const char* only) {
  bench::Floor floor(store, false);
  if (!floor.ok()) return std::fprintf(stderr, "store_floor: no store at %s\n", store.c_str()), 1;
  std::vector<bench::FloorCase> cases = floor.cases(false);
  if (only != nullptr) {
    std::vector<bench::FloorCase> chosen;
    for (bench::FloorCase& c : cases) {
      if (c.id == only) chosen.push_back(c);
    }
    cases = chosen;
  }
  std::uint64_t counter = firstCall;
  std::vector<std::uint64_t> calls;
  for (bench::FloorCase& c : cases) {
    if (!c.call(counter++)) {
      std::fprintf(stderr, "store_floor: %s does not find the seeded data\n", c.id.c_str());
      return 1;
    }
  }
  for (bench::FloorCase& c : cases) {
    auto body = [&c](std::uint64_t i) { sink = sink + c.call(i); };
    calls.push_back(bench::callsFor(body, targetMs, &counter));
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto body = [&c = cases[i]](std::uint64_t n) { sink = sink + c.call(n); };
      std::printf("%d\t%s\t%.1f\n", round, cases[i].id.c_str(),
                  bench::nanosecondsPerCall(body, calls[i], &counter));
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", sqlite3_libversion());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--trace") == 0) return trace(argv[2]);
  if (argc == 5 || argc == 6) {
    return time(argv[1], std::atoi(argv[2]), std::atof(argv[3]), std::strtoull(argv[4], nullptr, 10),
                argc == 6 ? argv[5] : nullptr);
  }
  std::fprintf(stderr,
               "usage: store_floor STORE ROUNDS TARGET_MS FIRST_CALL [CASE] | --trace STORE | --version\n");
  return 2;
}
