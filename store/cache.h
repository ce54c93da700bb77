// What a hive has read, bounded in entries and in bytes. When full, an entry is evicted
// by CLOCK: a hand sweeps the entries, sparing once each entry read since it last passed,
// so the entries read often stay and the cache is never emptied to make room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  // Handed to put: the caller's bytes, which it copies. In an entry the cache holds: its
  // own copy, in one block with the entry and its key, so that a hit reads one block.
  std::string_view data;
  std::shared_ptr<const std::vector<ListedValue>> listing;  // shared with open keys
  std::size_t most = 0;  // the bound the listing was read with
};

class Cache {
 public:
  // At most 2^17 entries and 24 MiB counted: the index, and each entry's block (the
  // entry, its key and data, and the allocator's share) with the listing it holds; well
  // below 32 MB resident.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 17;
  static constexpr std::size_t kMaxBytes = std::size_t{24} << 20;

  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The entry for key, marked as read; null when there is none.
  CacheEntry* find(std::string_view key);
  // Stores entry under key, replacing one there, evicting others as needed; entries
  // larger than the cache's share for one are not kept. Returns the stored entry or null.
  CacheEntry* put(std::string_view key, const CacheEntry& entry);
  void erase(std::string_view key);
  // Drops every entry for which drop(key, entry) is true.
  template <typename Drop>
  void eraseIf(Drop drop) {
    std::vector<std::string> keys;  // erasing moves entries within the index
    for (const Bucket& b : index_) {
      if (b.block != nullptr && drop(b.block->key(), b.block->entry)) keys.emplace_back(b.block->key());
    }
    for (const std::string& k : keys) erase(k);
  }
  void clear();
  std::size_t size() const { return count_; }
  std::size_t bytes() const { return bytes_; }

 private:
  // One allocation: this, then the key's bytes, then the data's.
  struct Block {
    CacheEntry entry;
    std::size_t bytes;  // counted
    std::uint32_t keySize;
    std::uint32_t place;  // in clock_
    bool referenced;
    std::string_view key() const { return {reinterpret_cast<const char*>(this + 1), keySize}; }
  };
  struct FreeBlock {
    void operator()(Block* b) const;
  };
  // Open addressing with linear probing, at most half full; the hash saves reading the
  // blocks that only share a run with the key. The hand does not sweep the index: it
  // would leave the buckets it passed empty and the ones ahead of it crowded.
  struct Bucket {
    std::unique_ptr<Block, FreeBlock> block;
    std::size_t hash = 0;
  };

  static std::size_t bytesOf(std::string_view key, const CacheEntry& e);
  std::size_t bucketOf(std::size_t hash, std::string_view key) const;  // the key's bucket, or the empty one ending its run
  void eraseAt(std::size_t hash, std::string_view key);
  void removeBucket(std::size_t bucket);
  void grow();
  void evict();

  std::vector<Bucket> index_;
  std::vector<Block*> clock_;  // the blocks in the order the hand meets them; null: free
  std::vector<std::uint32_t> freePlaces_;
  std::size_t count_ = 0;
  std::size_t hand_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace store
}  // namespace platform
