// The registry services in a loop: the same program built against our store and,
// with mingw, against Windows' advapi32 (run under Wine), so the two compare call
// for call. Seeds its own keys under HKCU\Software\RegistryBench first.
//
//   services_bench ROUNDS TARGET_MS [CASE]
// prints one line per case (or only CASE, for profiling) and round:
// "round<TAB>case<TAB>nanoseconds per call".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/native/stopwatch.h"
#include "operations/open_key.h"
#include "platform/registry_services.h"

namespace {

using namespace platform;

// Seeding and the final cleanup delete this whole tree, so a key outside it would survive from run
// to run.
constexpr const char16_t* kBase = u"Software\\RegistryBench";
constexpr const char16_t* kHitKey = u"Software\\RegistryBench\\Hit";
constexpr const char16_t* kMissingKey = u"Software\\RegistryBench\\Missing\\Tool";
constexpr const char16_t* kWriteKey = u"Software\\RegistryBench\\Writes";
// Narrow, unlike the other paths, because the enumeration opens it through the ANSI call; seeding
// widens it.
constexpr const char* kEnumKey = "Software\\RegistryBench\\Enum1000";
constexpr std::uint32_t kEnumValues = 1000;

const std::u16string kText = u"C:\\Program Files\\Example\\Tool";

// A string value's size is in bytes and includes the terminator: the 29 units of kText give (29 +
// 1) * 2 = 60.
std::uint32_t textBytes(const std::u16string& text) {
  return static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t));
}

// The pointer borrows the string's storage, so the string must outlive the call that uses it.
// c_str() supplies the terminator that textBytes counts.
const std::uint8_t* bytesOf(const std::u16string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.c_str());
}

// The create call opens a key that already exists, so repeated calls overwrite the same value.
bool setText(Key root, const char16_t* subkey, const char16_t* name, const std::u16string& text) {
  OpenKey key;
  if (RegCreateKeyExW(root, subkey, kOptionNonVolatile, kKeySetValue, key.out()) != kSuccess)
    return false;
  return RegSetValueExW(key.get(), name, kRegSz, bytesOf(text), textBytes(text)) == kSuccess;
}

// Copies each char to one UTF-16 unit, which is correct for ASCII only.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool seed() {
  // The result is ignored because on a first run there is no tree to delete. Clearing leftovers
  // matters: stray values would upset the exact count that the enumeration case checks.
  RegDeleteTreeW(kCurrentUser, kBase);
  if (!setText(kCurrentUser, kHitKey, u"InstallDir", kText)) return false;
  // Written ahead of the timing, so the create-set case measures overwriting an existing value in
  // an existing key.
  if (!setText(kCurrentUser, kWriteKey, u"Text", kText)) return false;
  OpenKey key;
  const std::u16string enumKey = widen(kEnumKey);
  if (RegCreateKeyExW(kCurrentUser, enumKey.c_str(), kOptionNonVolatile, kKeySetValue,
                      key.out()) != kSuccess)
    return false;
  for (std::uint32_t i = 0; i < kEnumValues; ++i) {
    const std::u16string name = widen("Value" + std::to_string(i));
    const std::u16string data = widen("data of value " + std::to_string(i));
    if (RegSetValueExW(key.get(), name.c_str(), kRegSz, bytesOf(data), textBytes(data)) != kSuccess)
      return false;
  }
  return true;
}

// Open, query into the add-on's 4096-byte buffer, close: one string read.
bool openQueryClose(const char16_t* subkey, const char16_t* name) {
  std::uint8_t data[4096];
  std::uint32_t type = 0;
  // Holds the buffer's capacity going in and the data's length coming out, so it is set afresh for
  // each query.
  std::uint32_t size = sizeof data;
  OpenKey key;
  if (RegOpenKeyExW(kCurrentUser, subkey, 0, kKeyQueryValue, key.out()) != kSuccess) return false;
  return RegQueryValueExW(key.get(), name, &type, data, &size) == kSuccess;
}

// The opens a string read of a missing unrooted path makes: each root, then each
// root again in the 64-bit view.
int sixOpenMiss() {
  // Counts successes, so the expected result is 0 after 3 roots * 2 views = 6 opens.
  int opened = 0;
  for (Key root : {kCurrentUser, kLocalMachine, kClassesRoot}) {
    for (std::uint32_t view : {0u, kKeyWow64_64Key}) {
      OpenKey key;
      if (RegOpenKeyExW(root, kMissingKey, 0, kKeyQueryValue | view, key.out()) == kSuccess)
        ++opened;
    }
  }
  return opened;
}

bool createAndSet() { return setText(kCurrentUser, kWriteKey, u"Text", kText); }

std::uint32_t enumerate() {
  OpenKey key;
  if (RegOpenKeyExA(kCurrentUser, kEnumKey, 0, kKeyRead, key.out()) != kSuccess) return 0;
  std::uint32_t count = 0;
  if (RegQueryInfoKeyA(key.get(), nullptr, &count) != kSuccess) return 0;
  char name[256];
  std::uint8_t data[8192];
  std::uint32_t listed = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Both sizes are capacities going in and lengths coming out, so they must be reset for every
    // value. A 6 left over from "Value0" would have no room for the next name and its terminator.
    std::uint32_t nameLength = sizeof name - 1;
    std::uint32_t size = sizeof data - 1;
    // A value that fails to read is skipped, not fatal; the total then falls short of kEnumValues
    // and the case's check fails.
    if (RegEnumValueA(key.get(), i, name, &nameLength, nullptr, data, &size) == kSuccess) ++listed;
  }
  return listed;
}

// The check runs once before timing and the body is what gets timed. Both are plain function
// pointers, so their lambdas cannot capture.
struct Case {
  const char* name;
  bool (*check)();
  void (*body)(std::uint64_t);
};

// Results go to a sink so the loops cannot be optimised away.
volatile std::uint64_t sink = 0;

// For the two miss cases the check passes when nothing is found, so an unexpected hit stops the
// run.
const Case kCases[] = {
    {"open-query-close-hit", [] { return openQueryClose(kHitKey, u"InstallDir"); },
     [](std::uint64_t) { sink = sink + openQueryClose(kHitKey, u"InstallDir"); }},
    {"open-query-close-value-miss", [] { return !openQueryClose(kHitKey, u"Absent"); },
     [](std::uint64_t) { sink = sink + openQueryClose(kHitKey, u"Absent"); }},
    {"six-open-miss", [] { return sixOpenMiss() == 0; },
     [](std::uint64_t) { sink = sink + static_cast<std::uint64_t>(sixOpenMiss()); }},
    {"create-set", [] { return createAndSet(); },
     [](std::uint64_t) { sink = sink + createAndSet(); }},
    {"enum-1000", [] { return enumerate() == kEnumValues; },
     [](std::uint64_t) { sink = sink + enumerate(); }},
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const double targetMs = argc > 2 ? std::atof(argv[2]) : 50;
  if (!seed()) {
    std::fprintf(stderr, "services_bench: seeding HKCU\\Software\\RegistryBench failed\n");
    return 1;
  }
  // Points into kCases, which lives as long as the program.
  std::vector<const Case*> chosen;
  for (const Case& c : kCases) {
    if (argc <= 3 || std::string(argv[3]) == c.name) chosen.push_back(&c);
  }
  std::vector<std::uint64_t> calls;
  std::uint64_t counter = 0;
  for (const Case* c : chosen) {
    // Checked before calibration, so a case that fails quickly is never timed as if it worked.
    if (!c->check()) {
      std::fprintf(stderr, "services_bench: %s does not behave as seeded\n", c->name);
      return 1;
    }
    calls.push_back(bench::callsFor(c->body, targetMs, &counter));
  }
  // Each round runs through all chosen cases, so a slow spell of the machine is spread over them
  // instead of landing on one. calls[i] is the loop count calibrated for chosen[i].
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      const double ns = bench::nanosecondsPerCall(chosen[i]->body, calls[i], &counter);
      std::printf("%d\t%s\t%.1f\n", round, chosen[i]->name, ns);
      std::fflush(stdout);
    }
  }
  RegDeleteTreeW(kCurrentUser, kBase);
  return 0;
}
