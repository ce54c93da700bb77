// The hive's cache on its own: its bounds, and what it evicts when full.
#include <string>

#include "store/cache.h"
#include "test/native/check.h"

using platform::store::Cache;
using platform::store::CacheEntry;

namespace {

CacheEntry withId(std::int64_t id, std::size_t dataBytes = 0) {
  CacheEntry e;
  e.id = id;
  e.data.assign(dataBytes, 'x');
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

}  // namespace
