// The hive's cache on its own: its bounds, and what it evicts when full.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/cache.h"
#include "test/native/check.h"

using platform::store::Cache;
using platform::store::CacheEntry;

namespace {

std::string_view filler(std::size_t bytes) {
  static const std::string x(Cache::kMaxBytes, 'x');
  return std::string_view(x).substr(0, bytes);
}

// Far more entries than it holds (whichever bound binds first), one of them read between
// each two new ones: that one stays, and the cache stays full rather than starting
// again empty.
void testCacheKeepsWhatIsRead() {
  Cache c;
  c.putKey("hot", 1, 0);
  bool hotKept = true, full = true;
  std::size_t most = 0;
  for (std::size_t i = 0; i < 3 * Cache::kMaxEntries; ++i) {
    c.putKey("cold" + std::to_string(i), 2, 0);
    hotKept = hotKept && c.find("hot") != nullptr && c.find("hot")->id() == 1;
    full = full && c.size() + 1 >= most;  // one out for each one in, once full
    if (c.size() > most) most = c.size();
  }
  CHECK(hotKept);
  CHECK(full);
  CHECK(c.size() <= Cache::kMaxEntries);
}
TEST("the cache keeps what is read and is never emptied to make room", testCacheKeepsWhatIsRead);

// Large entries are held to the byte bound; one too large for its share is not kept.
void testCacheBytes() {
  Cache c;
  c.putKey("hot", 1, 0);
  bool bounded = true;
  for (int i = 0; i < 2000; ++i) {
    c.putValue("big" + std::to_string(i), true, 2, filler(100000));
    c.find("hot");
    bounded = bounded && c.bytes() <= Cache::kMaxBytes;
  }
  CHECK(bounded);
  CHECK(c.find("hot") != nullptr);
  CHECK(c.putValue("huge", true, 3, filler(Cache::kMaxBytes)) == nullptr);
  CHECK(c.find("huge") == nullptr);
}
TEST("the cache holds to its byte bound", testCacheBytes);

// Puts of each kind, replacements (by the same kind or another), erasures and a
// sweeping erasure, over few enough keys that none is evicted: the cache answers for
// each key as a plain map does, each kind's fields included. Over few keys the index
// is small, and runs wrap around its end for some sets of names.
enum Kind { kKey, kValue, kListing };

// The step that put an entry, as each kind holds it.
std::uint64_t stepOf(const CacheEntry& e, Kind kind) {
  switch (kind) {
    case kKey: return e.found() ? static_cast<std::uint64_t>(e.id()) : e.generation();
    case kValue: return e.type();
    case kListing: return e.most();
  }
  return 0;
}

bool agreesWithAMap(const std::string& prefix, int keys, int steps, int checkEvery) {
  Cache c;
  std::map<std::string, std::pair<Kind, std::uint64_t>> expected;
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  auto dataOf = [](const std::string& key, std::uint64_t step) { return key + "/" + std::to_string(step); };
  bool agrees = true;
  for (int step = 0; step < steps && agrees; ++step) {
    const std::uint32_t r = next() >> 8;
    const std::string key = prefix + std::to_string(r % keys);
    const Kind kind = static_cast<Kind>((r >> 12) % 3);
    if (r % 4 == 0) {
      c.erase(key);
      expected.erase(key);
    } else {
      const std::string data = dataOf(key, step);
      if (kind == kKey) {
        // A missing key holds its generation where a found one holds its id.
        c.putKey(key, step % 2 ? step : 0, step % 2 ? 7 : step);
      } else if (kind == kValue) {
        c.putValue(key, step % 2 == 1, static_cast<std::uint32_t>(step), data);
      } else {
        auto listing = std::make_shared<std::vector<platform::store::ListedValue>>();
        listing->push_back({platform::store::HiveId{}, step, key, key, 1, data.size(), true, data});
        c.putListing(key, listing, step);
      }
      expected[key] = {kind, static_cast<std::uint64_t>(step)};
    }
    if (step % 50000 == 49999 || step == steps / 2) {
      c.eraseIf([&](const CacheEntry& e) {
        const Kind k = expected.at(std::string(e.key())).first;
        return e.key().back() == '7' || stepOf(e, k) % 5 == 0;
      });
      for (auto it = expected.begin(); it != expected.end();) {
        it = it->first.back() == '7' || it->second.second % 5 == 0 ? expected.erase(it) : std::next(it);
      }
    }
    if (step % checkEvery != 0) continue;
    agrees = c.size() == expected.size();
    for (int k = 0; k < keys && agrees; ++k) {
      const std::string key = prefix + std::to_string(k);
      auto want = expected.find(key);
      const CacheEntry* got = c.find(key);
      if (want == expected.end()) {
        agrees = got == nullptr;
        continue;
      }
      const auto [kind, wantStep] = want->second;
      agrees = got != nullptr && got->key() == key && stepOf(*got, kind) == wantStep;
      if (!agrees) break;
      if (kind == kKey) {
        agrees = got->found() == (wantStep % 2 == 1) && (got->found() ? got->generation() == 0 : got->id() == 0);
      } else if (kind == kValue) {
        agrees = got->found() == (wantStep % 2 == 1) && got->data() == dataOf(key, wantStep);
      } else {
        agrees = got->listing()->size() == 1 && got->listing()->front().data == dataOf(key, wantStep) &&
                 got->listing()->front().id == static_cast<std::int64_t>(wantStep);
      }
    }
  }
  return agrees;
}
void testCacheAgreesWithAMap() {
  CHECK(agreesWithAMap("k", 3000, 200000, 997));
  bool small = true;
  for (int names = 0; names < 100 && small; ++names) small = agreesWithAMap(std::to_string(names) + "/", 40, 5000, 1);
  CHECK(small);
}
TEST("the cache answers as a map does through puts, replacements and erasures", testCacheAgreesWithAMap);

}  // namespace
