// Prints the SQLite statements the store runs for one call of each JavaScript-level
// case, made through the same operations the add-on's functions call, so the store
// floor can be checked against them.
//   statement_trace      (the store is $REGISTRY_STORE, seeded by bench/seed.js)
// Output: "case<TAB>statement" lines, in order.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "addon/text.h"
#include "bench/native/bench_layout.h"
#include "bench/native/sql_trace.h"
#include "operations/dword_read.h"
#include "operations/string_read.h"
#include "operations/value_listing.h"
#include "operations/value_write.h"

namespace {

const WideText kUser = u"HKEY_CURRENT_USER\\";
// The traced call of a "new value" case writes this name; the store floor's too.
WideText newName = u"TracedWarmup";

std::vector<std::pair<std::string, std::function<void()>>> cases() {
  using namespace bench;
  std::vector<std::pair<std::string, std::function<void()>>> out = {
      {"getString-hit", [] { lookupString(kUser + kToolKey, u"InstallDir", u"none"); }},
      {"getString-miss-unrooted", [] { lookupString(kMissingKey, u"InstallDir", u"none"); }},
      {"getUInt32-hit", [] { lookupDword(kUser + kToolKey, u"Runs", 0); }},
      {"setString-new", [] { writeStringAtPath(kUser + kNewStringsKey, newName, kText); }},
      {"setString-replace", [] { writeStringAtPath(kUser + kWritesKey, u"Text", kText); }},
      {"setUInt32-new", [] { writeDwordAtPath(kUser + kNewDwordsKey, newName, 7); }},
      {"setUInt32-replace", [] { writeDwordAtPath(kUser + kWritesKey, u"Count", 7); }},
  };
  for (int size : kListSizes) {
    out.emplace_back("getKeyValues-" + std::to_string(size), [size] {
      ValueList list;
      listValues(kListKeyPrefix + std::to_string(size), &list);
    });
  }
  return out;
}

}  // namespace

int main() {
  for (auto& [name, call] : cases()) {
    newName = u"TracedWarmup";
    call();  // the first call of a process opens the hives,
    call();  // and one that makes a key forgets the lookups kept: the next is the steady state
    newName = u"TracedValue";
    bench::startTrace();
    call();
    for (const std::string& sql : bench::stopTrace()) std::printf("%s\t%s\n", name.c_str(), sql.c_str());
  }
  return 0;
}
