#include "store/cache.h"

#include <utility>

namespace platform {
namespace store {

std::size_t Cache::bytesOf(const std::string& key, const CacheEntry& e) {
  std::size_t n = kEntryOverhead + key.capacity() + e.data.capacity();
  if (e.listing != nullptr) {
    for (const ListedValue& v : *e.listing) {
      n += sizeof v + v.folded.capacity() + v.name.capacity() + v.data.capacity();
    }
  }
  return n;
}

bool listingAnswers(const std::vector<ListedValue>& values, std::size_t readWith, std::size_t most) {
  if (readWith > 0 || most == 0) return true;
  for (const ListedValue& v : values) {
    if (!v.read && v.size <= most) return false;
  }
  return true;
}

CacheEntry* Cache::find(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  Slot& s = slots_[it->second];
  s.referenced = true;
  return &s.entry;
}

CacheEntry* Cache::put(const std::string& key, CacheEntry entry) {
  const std::size_t bytes = bytesOf(key, entry);
  erase(key);
  if (bytes > kMaxBytes / 64) return nullptr;
  while (!index_.empty() && (index_.size() >= kMaxEntries || bytes_ + bytes > kMaxBytes)) {
    free(evictOne());
  }
  std::uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  auto placed = index_.emplace(key, slot).first;
  Slot& s = slots_[slot];
  s.key = &placed->first;
  s.entry = std::move(entry);
  s.bytes = bytes;
  s.referenced = false;
  bytes_ += bytes;
  return &s.entry;
}

void Cache::erase(const std::string& key) {
  auto it = index_.find(key);
  if (it != index_.end()) free(it->second);
}

void Cache::free(std::uint32_t slot) {
  Slot& s = slots_[slot];
  bytes_ -= s.bytes;
  index_.erase(*s.key);
  s.key = nullptr;
  s.entry = CacheEntry();
  s.bytes = 0;
  s.referenced = false;
  freeSlots_.push_back(slot);
}

// The first slot in use the hand finds not read since it last passed; the ones it
// passes that were read lose their mark.
std::uint32_t Cache::evictOne() {
  for (;;) {
    if (hand_ >= slots_.size()) hand_ = 0;
    Slot& s = slots_[hand_];
    const std::uint32_t at = hand_++;
    if (s.key == nullptr) continue;
    if (!s.referenced) return at;
    s.referenced = false;
  }
}

void Cache::clear() {
  index_.clear();
  slots_.clear();
  freeSlots_.clear();
  hand_ = 0;
  bytes_ = 0;
}

}  // namespace store
}  // namespace platform
