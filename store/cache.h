// What a hive has read, bounded in entries and in bytes. When full, an entry is evicted
// by CLOCK: a hand sweeps the slots, sparing once each entry read since it last passed,
// so the entries read often stay and the cache is never emptied to make room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store.h"

namespace platform {
namespace store {

// One value as a listing holds it. Its data is read only when it is at most the bound
// the listing was read with, so that a crafted value costs no more than the buffer.
struct ListedValue {
  HiveId hive;
  std::int64_t id;
  std::string folded;  // in the hive's fold
  std::string name;
  std::uint32_t type;
  std::size_t size;  // of the data, read or not
  bool read;         // whether data holds it
  std::string data;
};

// Whether values, read with the bound readWith, serve a read with the bound most: a
// listing read to be counted (bound 0) does not when it left out data that fits. Others
// do; a value they left out that fits is read alone, so that a buffer grown value by
// value does not read the listing again each time.
bool listingAnswers(const std::vector<ListedValue>& values, std::size_t readWith, std::size_t most);

// A cached answer: a key's id by its path (0: no such key), a value (found, type and
// data; not its name, which a write would have to read back), or a key's values in
// creation order.
struct CacheEntry {
  std::int64_t id = 0;
  std::uint64_t generation = 0;  // for a missing key: the key generation it was seen at
  bool found = false;
  std::uint32_t type = 0;
  std::string data;
  std::shared_ptr<const std::vector<ListedValue>> listing;  // shared with open keys
  std::size_t most = 0;  // the bound the listing was read with
};

class Cache {
 public:
  // At most 2^17 entries and 14 MiB counted: the keys, names and data, and a fixed share
  // per entry for its slot, its node in the index and the allocator (320 bytes, about
  // what they take with glibc's allocator on 64-bit), so well below 32 MB resident.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 17;
  static constexpr std::size_t kMaxBytes = std::size_t{14} << 20;
  static constexpr std::size_t kEntryOverhead = 320;

  // The entry for key, marked as read; null when there is none.
  CacheEntry* find(const std::string& key);
  // Stores entry under key, replacing one there, evicting others as needed; entries
  // larger than the cache's share for one are not kept. Returns the stored entry or null.
  CacheEntry* put(const std::string& key, CacheEntry entry);
  void erase(const std::string& key);
  // Drops every entry for which drop(key, entry) is true.
  template <typename Drop>
  void eraseIf(Drop drop) {
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      if (s.key != nullptr && drop(*s.key, s.entry)) free(i);
    }
  }
  void clear();
  std::size_t size() const { return index_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Slot {
    const std::string* key = nullptr;  // the index's own copy; null: a free slot
    CacheEntry entry;
    std::size_t bytes = 0;
    bool referenced = false;
  };
  static std::size_t bytesOf(const std::string& key, const CacheEntry& e);
  void free(std::uint32_t slot);
  std::uint32_t evictOne();

  std::unordered_map<std::string, std::uint32_t> index_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  std::uint32_t hand_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace store
}  // namespace platform
