// The hive's cache on its own: its bounds, and what it evicts when full.
#include <cstdint>
#include <map>
#include <string>

#include "store/cache.h"
#include "test/native/check.h"

using platform::store::Cache;
using platform::store::CacheEntry;

namespace {

CacheEntry withId(std::int64_t id, std::size_t dataBytes = 0) {
  static const std::string filler(Cache::kMaxBytes, 'x');
  CacheEntry e;
  e.id = id;
  e.data = std::string_view(filler).substr(0, dataBytes);
  return e;
}

// Far more entries than it holds (whichever bound binds first), one of them read between
// each two new ones: that one stays, and the cache stays full rather than starting
// again empty.
void testCacheKeepsWhatIsRead() {
  Cache c;
  c.put("hot", withId(1));
  bool hotKept = true, full = true;
  std::size_t most = 0;
  for (std::size_t i = 0; i < 3 * Cache::kMaxEntries; ++i) {
    c.put("cold" + std::to_string(i), withId(2));
    hotKept = hotKept && c.find("hot") != nullptr && c.find("hot")->id == 1;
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
  c.put("hot", withId(1));
  bool bounded = true;
  for (int i = 0; i < 2000; ++i) {
    c.put("big" + std::to_string(i), withId(2, 100000));
    c.find("hot");
    bounded = bounded && c.bytes() <= Cache::kMaxBytes;
  }
  CHECK(bounded);
  CHECK(c.find("hot") != nullptr);
  CHECK(c.put("huge", withId(3, Cache::kMaxBytes)) == nullptr);
  CHECK(c.find("huge") == nullptr);
}
TEST("the cache holds to its byte bound", testCacheBytes);

// Puts, replacements, erasures and a sweeping erasure, over few enough keys that none is
// evicted: the cache answers for each key as a plain map does, data included. Over few
// keys the index is small, and runs wrap around its end for some sets of names.
bool agreesWithAMap(const std::string& prefix, int keys, int steps, int checkEvery) {
  Cache c;
  std::map<std::string, std::int64_t> expected;
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  bool agrees = true;
  for (int step = 0; step < steps && agrees; ++step) {
    const std::uint32_t r = next() >> 8;
    const std::string key = prefix + std::to_string(r % keys);
    if (r % 3 == 0) {
      c.erase(key);
      expected.erase(key);
    } else {
      const std::string data = key + "/" + std::to_string(step);
      CacheEntry e;
      e.id = step;
      e.data = data;
      c.put(key, e);
      expected[key] = step;
    }
    if (step % 50000 == 49999 || step == steps / 2) {
      c.eraseIf([](std::string_view k, const CacheEntry& e) { return k.back() == '7' || e.id % 5 == 0; });
      for (auto it = expected.begin(); it != expected.end();) {
        it = it->first.back() == '7' || it->second % 5 == 0 ? expected.erase(it) : std::next(it);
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
      } else {
        agrees = got != nullptr && got->id == want->second &&
                 got->data == key + "/" + std::to_string(want->second);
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
