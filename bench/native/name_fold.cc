// The fold a lookup makes of its names, in the two folds the store has: the C library's
// towupper (version 1 hives) and the table (version 2), in one process, case by case in
// each round. The ASCII case is what a hit of the cases' store folds: its path parts and
// value name; the other case is names of the same length beyond ASCII. It includes the
// store's private store/names.h, as the fold of a name is reached alone through no public call.
//
//   name_fold ROUNDS TARGET_MS
// Prints "round<TAB>case<TAB>nanoseconds per call", one line per case and round.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/native/stopwatch.h"
#include "store/names.h"

namespace {

using platform::store::Fold;

struct Case {
  const char* id;
  Fold fold;
  std::vector<std::u16string> names;
};

volatile std::uint64_t sink = 0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: name_fold ROUNDS TARGET_MS\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const double targetMs = std::atof(argv[2]);
  const std::vector<std::u16string> ascii = {u"Software", u"RegistryBench", u"Tool", u"InstallDir"};
  // The same lengths: 8, 13, 4 and 10 units.
  const std::vector<std::u16string> beyond = {
      u"Gr\u00f6\u00dfe\u00e9\u00e8\u00e0", u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac\u03a3\u03c3\u03c2\u03b1\u03b2",
      u"\u0416\u0436\u0401\u0451", u"\u00c5ngstr\u00f6m\u0131\u017f"};
  std::vector<Case> cases = {
      {"ascii-library", Fold::library, ascii},
      {"ascii-table", Fold::table, ascii},
      {"beyond-library", Fold::library, beyond},
      {"beyond-table", Fold::table, beyond},
  };
  std::string out;
  std::uint64_t counter = 0;
  std::vector<std::uint64_t> calls;
  auto bodyOf = [&out](const Case& c) {
    return [&out, &c](std::uint64_t) {
      out.clear();
      for (const std::u16string& n : c.names) platform::store::appendFoldedBytes(n, c.fold, &out);
      sink = sink + static_cast<unsigned char>(out[out.size() - 1]);
    };
  };
  for (const Case& c : cases) {
    auto body = bodyOf(c);
    calls.push_back(bench::callsFor(body, targetMs, &counter));
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto body = bodyOf(cases[i]);
      std::printf("%d\t%s\t%.1f\n", round, cases[i].id, bench::nanosecondsPerCall(body, calls[i], &counter));
      std::fflush(stdout);
    }
  }
  return 0;
}
