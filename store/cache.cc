#include "store/cache.h"

#include <cstring>
#include <new>
#include <utility>

namespace platform {
namespace store {
namespace {

// What glibc's allocator adds to an entry on 64-bit, its header and the rounding, and the
// entry's place on the clock and in the free places.
constexpr std::size_t kAllocatorShare = 16 + sizeof(void*) + sizeof(std::uint32_t);
constexpr std::size_t kFirstBuckets = 64;

// Eight bytes a step, each mixed in by a multiply, and a last mix for the low bits the
// index uses: every call hashes a key or two of 30 to 80 bytes, and std::hash's
// byte-wise steps were most of that.
std::size_t hashOf(std::string_view key) {
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15;
  std::uint64_t h = key.size() * kOdd;
  const char* p = key.data();
  std::size_t n = key.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kOdd;
    h ^= h >> 29;
  }
  if (n > 0) {
    // The last eight bytes, some of them mixed in already, when the key has as many.
    std::uint64_t w = 0;
    if (key.size() >= 8) {
      std::memcpy(&w, key.data() + key.size() - 8, 8);
    } else {
      for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    h = (h ^ w) * kOdd;
  }
  h ^= h >> 32;
  h *= kOdd;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

}  // namespace

bool listingAnswers(const std::vector<ListedValue>& values, std::size_t readWith, std::size_t most) {
  if (readWith > 0 || most == 0) return true;
  for (const ListedValue& v : values) {
    if (!v.read && v.size <= most) return false;
  }
  return true;
}

void Cache::FreeEntry::operator()(CacheEntry* e) const {
  if (e->kind_ == CacheEntry::Kind::kListing) e->listingSlot()->~shared_ptr();
  e->~CacheEntry();
  ::operator delete(e);
}

std::size_t Cache::bytesOf(const CacheEntry& e) {
  if (e.kind_ != CacheEntry::Kind::kListing) return sizeof e + e.keySize_ + e.dataSize_ + kAllocatorShare;
  std::size_t n = CacheEntry::listingOffset(e.keySize_) + sizeof(CacheEntry::Listing) + kAllocatorShare;
  for (const ListedValue& v : *e.listing()) n += sizeof v + v.folded.capacity() + v.name.capacity() + v.data.capacity();
  return n;
}

std::size_t Cache::bucketOf(std::size_t hash, std::string_view key) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Bucket& b = index_[i];
    if (b.entry == nullptr || (b.hash == hash && b.entry->key() == key)) return i;
  }
}

CacheEntry* Cache::find(std::string_view key) {
  if (count_ == 0) return nullptr;
  CacheEntry* e = index_[bucketOf(hashOf(key), key)].entry.get();
  if (e == nullptr) return nullptr;
  e->referenced_ = true;
  return e;
}

namespace {

char* allocate(std::string_view key, std::size_t size) {
  char* at = static_cast<char*>(::operator new(size));
  if (!key.empty()) std::memcpy(at + sizeof(CacheEntry), key.data(), key.size());
  return at;
}

}  // namespace

CacheEntry* Cache::putKey(std::string_view key, std::int64_t id, std::uint64_t generation) {
  char* at = allocate(key, sizeof(CacheEntry) + key.size());
  const bool found = id != 0;
  return put(key, std::unique_ptr<CacheEntry, FreeEntry>(new (at) CacheEntry(
                      CacheEntry::Kind::kKey, found ? static_cast<std::uint64_t>(id) : generation, found, key.size(), 0)));
}

CacheEntry* Cache::putValue(std::string_view key, bool found, std::uint32_t type, std::string_view data) {
  char* at = allocate(key, sizeof(CacheEntry) + key.size() + data.size());
  if (!data.empty()) std::memcpy(at + sizeof(CacheEntry) + key.size(), data.data(), data.size());
  return put(key, std::unique_ptr<CacheEntry, FreeEntry>(
                      new (at) CacheEntry(CacheEntry::Kind::kValue, type, found, key.size(), data.size())));
}

CacheEntry* Cache::putListing(std::string_view key, CacheEntry::Listing listing, std::size_t most) {
  const std::size_t offset = CacheEntry::listingOffset(key.size());
  char* at = allocate(key, offset + sizeof(CacheEntry::Listing));
  new (at + offset) CacheEntry::Listing(std::move(listing));
  return put(key, std::unique_ptr<CacheEntry, FreeEntry>(
                      new (at) CacheEntry(CacheEntry::Kind::kListing, most, true, key.size(), 0)));
}

// The entry is made before any entry goes, so that a value's data may be an entry's own.
CacheEntry* Cache::put(std::string_view key, std::unique_ptr<CacheEntry, FreeEntry> e) {
  const std::size_t bytes = bytesOf(*e);
  const std::size_t hash = hashOf(key);
  if (bytes > kMaxBytes / 64) {
    eraseAt(hash, key);
    return nullptr;
  }
  eraseAt(hash, key);
  while (count_ >= kMaxEntries) evict();
  if (16 * (count_ + 1) > 13 * index_.size()) grow();
  while (count_ > 0 && bytes_ + bytes > kMaxBytes) evict();
  if (freePlaces_.empty()) {
    e->place_ = static_cast<std::uint32_t>(clock_.size());
    clock_.push_back(e.get());
  } else {
    e->place_ = freePlaces_.back();
    freePlaces_.pop_back();
    clock_[e->place_] = e.get();
  }
  Bucket& placed = index_[bucketOf(hash, key)];
  placed.entry = std::move(e);
  placed.hash = hash;
  ++count_;
  bytes_ += bytes;
  return placed.entry.get();
}

void Cache::erase(std::string_view key) { eraseAt(hashOf(key), key); }

void Cache::eraseAt(std::size_t hash, std::string_view key) {
  if (count_ == 0) return;
  const std::size_t bucket = bucketOf(hash, key);
  if (index_[bucket].entry != nullptr) removeBucket(bucket);
}

// Each entry after the removed one in its run moves back into the hole unless that
// would put it before its own bucket, so that every run stays unbroken without markers.
void Cache::removeBucket(std::size_t bucket) {
  const std::size_t mask = index_.size() - 1;
  CacheEntry* e = index_[bucket].entry.get();
  bytes_ -= bytesOf(*e);
  clock_[e->place_] = nullptr;
  freePlaces_.push_back(e->place_);
  index_[bucket].entry.reset();
  --count_;
  std::size_t hole = bucket;
  for (std::size_t j = (bucket + 1) & mask; index_[j].entry != nullptr; j = (j + 1) & mask) {
    const std::size_t home = index_[j].hash & mask;
    const bool staysAfterHole = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (staysAfterHole) continue;
    index_[hole] = std::move(index_[j]);
    hole = j;
  }
}

void Cache::grow() {
  std::vector<Bucket> old(index_.empty() ? kFirstBuckets : 2 * index_.size());
  old.swap(index_);
  bytes_ += (index_.size() - old.size()) * sizeof(Bucket);
  const std::size_t mask = index_.size() - 1;
  for (Bucket& b : old) {
    if (b.entry == nullptr) continue;
    std::size_t i = b.hash & mask;
    while (index_[i].entry != nullptr) i = (i + 1) & mask;
    index_[i] = std::move(b);
  }
}

// Removes the first entry the hand finds not read since it last passed; the ones it
// passes that were read lose their mark.
void Cache::evict() {
  for (;;) {
    if (hand_ >= clock_.size()) hand_ = 0;
    CacheEntry* e = clock_[hand_++];
    if (e == nullptr) continue;
    if (!e->referenced_) {
      eraseAt(hashOf(e->key()), e->key());
      return;
    }
    e->referenced_ = false;
  }
}

void Cache::clear() {
  std::vector<Bucket>().swap(index_);
  clock_.clear();
  freePlaces_.clear();
  count_ = 0;
  hand_ = 0;
  bytes_ = 0;
}

}  // namespace store
}  // namespace platform
