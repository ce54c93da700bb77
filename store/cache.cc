#include "store/cache.h"

#include <cstring>
#include <new>
#include <utility>

namespace platform {
namespace store {
namespace {

// What glibc's allocator adds to a block on 64-bit, its header and the rounding, and the
// block's place on the clock and in the free places.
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

void Cache::FreeBlock::operator()(Block* b) const {
  b->~Block();
  ::operator delete(b);
}

std::size_t Cache::bytesOf(std::string_view key, const CacheEntry& e) {
  std::size_t n = sizeof(Block) + key.size() + e.data.size() + kAllocatorShare;
  if (e.listing != nullptr) {
    for (const ListedValue& v : *e.listing) {
      n += sizeof v + v.folded.capacity() + v.name.capacity() + v.data.capacity();
    }
  }
  return n;
}

std::size_t Cache::bucketOf(std::size_t hash, std::string_view key) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Bucket& b = index_[i];
    if (b.block == nullptr || (b.hash == hash && b.block->key() == key)) return i;
  }
}

CacheEntry* Cache::find(std::string_view key) {
  if (count_ == 0) return nullptr;
  Block* b = index_[bucketOf(hashOf(key), key)].block.get();
  if (b == nullptr) return nullptr;
  b->referenced = true;
  return &b->entry;
}

// The block is made before any entry goes, so that entry's data may be an entry's own.
CacheEntry* Cache::put(std::string_view key, const CacheEntry& entry) {
  const std::size_t bytes = bytesOf(key, entry);
  const std::size_t hash = hashOf(key);
  if (bytes > kMaxBytes / 64) {
    eraseAt(hash, key);
    return nullptr;
  }
  char* at = static_cast<char*>(::operator new(sizeof(Block) + key.size() + entry.data.size()));
  char* keyAt = at + sizeof(Block);
  char* dataAt = keyAt + key.size();
  if (!key.empty()) std::memcpy(keyAt, key.data(), key.size());
  if (!entry.data.empty()) std::memcpy(dataAt, entry.data.data(), entry.data.size());
  std::unique_ptr<Block, FreeBlock> b(new (at) Block{entry, bytes, static_cast<std::uint32_t>(key.size()), 0, false});
  b->entry.data = std::string_view(dataAt, entry.data.size());

  eraseAt(hash, key);
  while (count_ >= kMaxEntries) evict();
  if (2 * (count_ + 1) > index_.size()) grow();
  while (count_ > 0 && bytes_ + bytes > kMaxBytes) evict();
  if (freePlaces_.empty()) {
    b->place = static_cast<std::uint32_t>(clock_.size());
    clock_.push_back(b.get());
  } else {
    b->place = freePlaces_.back();
    freePlaces_.pop_back();
    clock_[b->place] = b.get();
  }
  Bucket& placed = index_[bucketOf(hash, key)];
  placed.block = std::move(b);
  placed.hash = hash;
  ++count_;
  bytes_ += bytes;
  return &placed.block->entry;
}

void Cache::erase(std::string_view key) { eraseAt(hashOf(key), key); }

void Cache::eraseAt(std::size_t hash, std::string_view key) {
  if (count_ == 0) return;
  const std::size_t bucket = bucketOf(hash, key);
  if (index_[bucket].block != nullptr) removeBucket(bucket);
}

// Each entry after the removed one in its run moves back into the hole unless that
// would put it before its own bucket, so that every run stays unbroken without markers.
void Cache::removeBucket(std::size_t bucket) {
  const std::size_t mask = index_.size() - 1;
  Block* b = index_[bucket].block.get();
  bytes_ -= b->bytes;
  clock_[b->place] = nullptr;
  freePlaces_.push_back(b->place);
  index_[bucket].block.reset();
  --count_;
  std::size_t hole = bucket;
  for (std::size_t j = (bucket + 1) & mask; index_[j].block != nullptr; j = (j + 1) & mask) {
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
    if (b.block == nullptr) continue;
    std::size_t i = b.hash & mask;
    while (index_[i].block != nullptr) i = (i + 1) & mask;
    index_[i] = std::move(b);
  }
}

// Removes the first entry the hand finds not read since it last passed; the ones it
// passes that were read lose their mark.
void Cache::evict() {
  for (;;) {
    if (hand_ >= clock_.size()) hand_ = 0;
    Block* b = clock_[hand_++];
    if (b == nullptr) continue;
    if (!b->referenced) {
      eraseAt(hashOf(b->key()), b->key());
      return;
    }
    b->referenced = false;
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
