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

// A cached answer, read in place in the cache's block: a key's id by its path (0: no such
// key), a value (found, type and data; not its name, which a write would have to read
// back), or a key's values in creation order. Each kind keeps only its own fields, so
// that the paths and values of a large hive fit the bound together.
class CacheEntry {
 public:
  using Listing = std::shared_ptr<const std::vector<ListedValue>>;

  std::int64_t id() const { return found_ ? static_cast<std::int64_t>(word_) : 0; }
  // For a missing key: the key generation it was seen at.
  std::uint64_t generation() const { return found_ ? 0 : word_; }
  bool found() const { return found_; }
  std::uint32_t type() const { return static_cast<std::uint32_t>(word_); }
  std::string_view data() const { return {key().data() + keySize_, dataSize_}; }
  const Listing& listing() const { return *listingSlot(); }
  // The bound the listing was read with, raised when it is found to hold all data that
  // fits a larger one.
  std::size_t most() const { return static_cast<std::size_t>(word_); }
  void raiseMost(std::size_t most) {
    if (most > word_) word_ = most;
  }
  std::string_view key() const { return {reinterpret_cast<const char*>(this + 1), keySize_}; }

 private:
  friend class Cache;
  enum class Kind : std::uint8_t { kKey, kValue, kListing };
  CacheEntry(Kind kind, std::uint64_t word, bool found, std::size_t keySize, std::size_t dataSize)
      : word_(word), keySize_(static_cast<std::uint32_t>(keySize)),
        dataSize_(static_cast<std::uint32_t>(dataSize)), kind_(kind), found_(found) {}
  // A listing's pointer follows the key, aligned.
  static std::size_t listingOffset(std::size_t keySize) {
    return (sizeof(CacheEntry) + keySize + alignof(Listing) - 1) / alignof(Listing) * alignof(Listing);
  }
  Listing* listingSlot() const {
    return reinterpret_cast<Listing*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + listingOffset(keySize_));
  }

  // A found key's id or a missing one's generation; a value's type; a listing's bound.
  std::uint64_t word_;
  std::uint32_t keySize_;
  std::uint32_t dataSize_;
  std::uint32_t place_ = 0;  // in the clock
  Kind kind_;
  bool found_;
  bool referenced_ = false;
};

class Cache {
 public:
  // At most 2^18 entries and 30 MiB counted: the index, and each entry's block (the
  // entry, its key and data, and the allocator's share) with the listing it holds; below
  // 32 MB resident.
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 18;
  static constexpr std::size_t kMaxBytes = std::size_t{30} << 20;

  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The entry for key, marked as read; null when there is none.
  CacheEntry* find(std::string_view key);
  // Each stores its kind of entry under key, replacing one there, evicting others as
  // needed; entries larger than the cache's share for one are not kept. Each returns
  // the stored entry or null. A value's data is copied; it may be an entry's own.
  CacheEntry* putKey(std::string_view key, std::int64_t id, std::uint64_t generation);
  CacheEntry* putValue(std::string_view key, bool found, std::uint32_t type, std::string_view data);
  CacheEntry* putListing(std::string_view key, CacheEntry::Listing listing, std::size_t most);
  void erase(std::string_view key);
  // Drops every entry for which drop(entry) is true.
  template <typename Drop>
  void eraseIf(Drop drop) {
    std::vector<std::string> keys;  // erasing moves entries within the index
    for (const Bucket& b : index_) {
      if (b.entry != nullptr && drop(*b.entry)) keys.emplace_back(b.entry->key());
    }
    for (const std::string& k : keys) erase(k);
  }
  void clear();
  std::size_t size() const { return count_; }
  std::size_t bytes() const { return bytes_; }

 private:
  // Each entry is one allocation: the entry, then its key's bytes, then a value's data
  // or a listing's pointer.
  struct FreeEntry {
    void operator()(CacheEntry* e) const;
  };
  // Open addressing with linear probing, at most 13/16 full; the hash saves reading the
  // entries that only share a run with the key. The hand does not sweep the index: it
  // would leave the buckets it passed empty and the ones ahead of it crowded.
  struct Bucket {
    std::unique_ptr<CacheEntry, FreeEntry> entry;
    std::size_t hash = 0;
  };

  static std::size_t bytesOf(const CacheEntry& e);
  CacheEntry* put(std::string_view key, std::unique_ptr<CacheEntry, FreeEntry> e);
  std::size_t bucketOf(std::size_t hash, std::string_view key) const;  // the key's bucket, or the empty one ending its run
  void eraseAt(std::size_t hash, std::string_view key);
  void removeBucket(std::size_t bucket);
  void grow();
  void evict();

  std::vector<Bucket> index_;
  std::vector<CacheEntry*> clock_;  // the entries in the order the hand meets them; null: free
  std::vector<std::uint32_t> freePlaces_;
  std::size_t count_ = 0;
  std::size_t hand_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace store
}  // namespace platform
