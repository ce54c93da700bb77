// The tree of a hive: its keys and values, and the cache of what was looked up.
#include <algorithm>
#include <cstdint>
#include <sqlite3.h>

#include <cstring>
#include <unordered_set>

#include "store/hive.h"
#include "store/names.h"
#include "store/resolved_key.h"

namespace platform {
namespace store {
namespace {

constexpr std::size_t kLargestCachedValue = 16384;
// Listings of more values than this are read again each time rather than cached.
constexpr std::size_t kLargestCachedListing = 64;

// Cache keys: a kind, an id, and for paths and values the folded names.
constexpr char kPathKind = 'P';     // from id, each part folded and a separator -> key id
constexpr char kValueKind = 'V';    // key id, the value's folded name -> the value
constexpr char kListingKind = 'L';  // key id -> its values

constexpr std::size_t kPrefix = 1 + sizeof(std::int64_t);

// A key's kind and id, then the names folded, each followed by the separator when
// they are path parts: sized once and written in place, as every call builds one.
char* setKey(char kind, std::int64_t id, std::size_t extra, std::string* key) {
  key->resize(kPrefix + extra);
  char* b = &(*key)[0];
  b[0] = kind;
  std::memcpy(b + 1, &id, sizeof id);
  return b + kPrefix;
}

void setKey(char kind, std::int64_t id, std::string* key) { setKey(kind, id, 0, key); }

void setPathKey(std::int64_t from, const std::u16string_view* parts, std::size_t count, Fold fold,
                std::string* key) {
  std::size_t extra = 0;
  for (std::size_t i = 0; i < count; ++i) extra += 2 * parts[i].size() + sizeof kFoldedBackslash;
  char* at = setKey(kPathKind, from, extra, key);
  for (std::size_t i = 0; i < count; ++i) {
    at = writeFoldedBytes(parts[i], fold, at);
    std::memcpy(at, kFoldedBackslash, sizeof kFoldedBackslash);
    at += sizeof kFoldedBackslash;
  }
}

// As setPathKey, from the parts folded already, each with its separator.
void setPathKey(std::int64_t from, const std::string& folded, std::string* key) {
  std::memcpy(setKey(kPathKind, from, folded.size(), key), folded.data(), folded.size());
}

void setValueKey(std::int64_t keyId, std::u16string_view name, Fold fold, std::string* key) {
  writeFoldedBytes(name, fold, setKey(kValueKind, keyId, 2 * name.size(), key));
}

std::int64_t idOf(std::string_view key) {
  std::int64_t id;
  std::memcpy(&id, key.data() + 1, sizeof id);
  return id;
}

// The bound of the statements' data column.
std::int64_t mostBytes(std::size_t most) {
  return static_cast<std::int64_t>(std::min<std::size_t>(most, INT64_MAX));
}

// Whether the row's data was read: it is null when it was larger than asked for.
bool dataRead(const Query& q) { return q.isNull(3) == false; }

bool handOver(Query& q, int rc, bool named, const Hive::ValueCallback& use) {
  if (rc != SQLITE_ROW) return false;
  Hive::ValueBytes v{named ? q.bytes(0) : nullptr, named ? q.size(0) : 0, static_cast<std::uint32_t>(q.integer(1)),
                     dataRead(q) ? q.bytes(3) : nullptr, static_cast<std::size_t>(q.integer(2))};
  use(v);
  return true;
}

}  // namespace

std::int64_t Hive::child(std::int64_t parent, std::u16string_view name) {
  setPathKey(parent, &name, 1, fold_, &lookup_);
  return cachedChild(parent, name);
}

std::int64_t Hive::child(std::int64_t parent, const std::string& folded) {
  setKey(kPathKind, parent, &lookup_);
  lookup_.append(folded).append(kFoldedBackslash, sizeof kFoldedBackslash);
  return cachedChild(parent, std::u16string_view());
}

// lookup_ holds the path key of one part below parent. The read that snapshot() begins
// may find the hive upgraded by another process: then name is folded anew (a folded
// name comes only inside a write, which has followed any upgrade already).
std::int64_t Hive::cachedChild(std::int64_t parent, std::u16string_view name) {
  if (cacheUsable()) {
    if (CacheEntry* e = cache_.find(lookup_)) {
      if (e->id() != 0 || e->generation() == keyGeneration_) return e->id();
    }
  }
  const Fold before = fold_;
  if (!snapshot()) return 0;
  if (fold_ != before) setPathKey(parent, &name, 1, fold_, &lookup_);
  std::string key = lookup_;
  std::int64_t id = uncachedChild(parent, key.data() + kPrefix, key.size() - kPrefix - sizeof kFoldedBackslash);
  if (id >= 0 && cacheUsable()) cache_.putKey(key, id, keyGeneration_);
  return id < 0 ? 0 : id;
}

// -1 when the statement failed.
std::int64_t Hive::uncachedChild(std::int64_t parent, const char* fold, std::size_t size) {
  if (!snapshot()) return -1;
  Query q(statement(kChild));
  int rc = step(q.bind(1, parent).bind(2, fold, size));
  if (rc == SQLITE_ROW) return q.integer(0);
  return rc == SQLITE_DONE ? 0 : -1;
}

// One lookup of the whole path while the cache holds it; else part by part, the parts
// above the last from the cache, and the whole path kept for next time.
std::int64_t Hive::descendant(std::int64_t from, SplitPath& path) {
  const Parts& parts = path.parts();
  if (parts.empty()) return from;
  if (from == 0) return 0;
  if (parts.size() == 1) return child(from, parts[0]);
  const bool usable = cacheUsable();
  if (usable) {
    setPathKey(from, path.folded(fold_), &lookup_);
    if (CacheEntry* e = cache_.find(lookup_)) {
      if (e->id() != 0 || e->generation() == keyGeneration_) return e->id();
    }
  }
  std::string whole = usable ? lookup_ : std::string();
  const Fold before = fold_;
  std::int64_t id = from;
  for (std::size_t i = 0; i + 1 < parts.size() && id != 0; ++i) id = child(id, parts[i]);
  if (id != 0 && snapshot()) {
    std::string folded;
    appendFoldedBytes(parts.back(), fold_, &folded);
    id = uncachedChild(id, folded.data(), folded.size());
  }
  if (id < 0) return 0;
  if (usable && cacheUsable() && fold_ == before) cache_.putKey(whole, id, keyGeneration_);
  return id;
}

bool Hive::exists(std::int64_t keyId) {
  if (keyId == kRootId) return true;
  if (!snapshot()) return false;
  Query q(statement(kExists));
  return step(q.bind(1, keyId)) == SQLITE_ROW;
}

// In another fold than the hive's, folded names are made from the names.
std::string Hive::foldedIn(Fold in, const Query& q, int foldedColumn, int nameColumn) const {
  if (in == fold_) return q.blob(foldedColumn);
  return foldedBytes(nameFromBytes(q.bytes(nameColumn), q.size(nameColumn)), in);
}

void Hive::children(std::int64_t parent, Fold in, std::vector<std::string>* folded,
                    std::vector<std::string>* names) {
  if (!snapshot()) return;
  Query q(statement(kChildren));
  q.bind(1, parent);
  std::vector<std::pair<std::string, std::string>> rows;  // folded, name
  while (step(q) == SQLITE_ROW) rows.emplace_back(foldedIn(in, q, 0, 1), q.blob(1));
  // In the hive's own fold they come sorted; in another they are sorted here.
  if (in != fold_) std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& r : rows) {
    folded->push_back(std::move(r.first));
    names->push_back(std::move(r.second));
  }
}

// A cached listing read with a smaller bound may leave out data that now fits
// (listingAnswers).
std::shared_ptr<const std::vector<ListedValue>> Hive::listing(std::int64_t keyId, std::size_t most) {
  setKey(kListingKind, keyId, &lookup_);
  if (cacheUsable()) {
    if (CacheEntry* e = cache_.find(lookup_)) {
      if (listingAnswers(*e->listing(), e->most(), most)) {
        e->raiseMost(most);  // it holds all data that fits most
        return e->listing();
      }
    }
  }
  auto values = std::make_shared<std::vector<ListedValue>>();
  if (!snapshot()) return values;
  Query q(statement(kValueList));
  q.bind(1, keyId).bind(2, mostBytes(most));
  int rc;
  while ((rc = step(q)) == SQLITE_ROW) {
    // Data that is null in the file reads as empty, as a single value's does.
    const bool read = !q.isNull(5) || q.isNull(4);
    values->push_back(ListedValue{hiveId_, q.integer(0), q.blob(1), q.blob(2), static_cast<std::uint32_t>(q.integer(3)),
                                  static_cast<std::size_t>(q.integer(4)), read,
                                  read ? q.blob(5) : std::string()});
  }
  if (rc == SQLITE_DONE && cacheUsable() && values->size() <= kLargestCachedListing) {
    cache_.putListing(lookup_, values, most);
  }
  return values;
}

// The cache holds a value only with all its data.
bool Hive::value(std::int64_t keyId, std::u16string_view name, std::size_t most, const ValueCallback& use) {
  setValueKey(keyId, name, fold_, &lookup_);
  if (cacheUsable()) {
    if (CacheEntry* c = cache_.find(lookup_)) {
      if (!c->found()) return false;
      const std::string_view data = c->data();
      const bool fits = data.size() <= most;
      use(ValueBytes{nullptr, 0, c->type(), fits ? reinterpret_cast<const std::uint8_t*>(data.data()) : nullptr,
                     data.size()});
      return true;
    }
  }
  const Fold before = fold_;
  if (!snapshot()) return false;
  if (fold_ != before) {
    setValueKey(keyId, name, fold_, &lookup_);
  }
  Query q(statement(kValue));
  int rc = step(q.bind(1, keyId)
                    .bind(2, lookup_.data() + kPrefix, lookup_.size() - kPrefix)
                    .bind(3, mostBytes(most)));
  if (cacheUsable() && (rc == SQLITE_ROW || rc == SQLITE_DONE) &&
      (rc == SQLITE_DONE || (dataRead(q) && q.size(3) <= kLargestCachedValue))) {
    if (rc == SQLITE_ROW) {
      cache_.putValue(lookup_, true, static_cast<std::uint32_t>(q.integer(1)),
                      std::string_view(reinterpret_cast<const char*>(q.bytes(3)), q.size(3)));
    } else {
      cache_.putValue(lookup_, false, 0, std::string_view());
    }
  }
  return handOver(q, rc, false, use);
}

bool Hive::valueById(std::int64_t id, std::size_t most, const ValueCallback& use) {
  if (!snapshot()) return false;
  Query q(statement(kValueById));
  return handOver(q, step(q.bind(1, id).bind(3, mostBytes(most))), true, use);
}

std::uint32_t Hive::countChildren(std::int64_t keyId) {
  if (!snapshot()) return 0;
  Query q(statement(kCountChildren));
  return step(q.bind(1, keyId)) == SQLITE_ROW ? static_cast<std::uint32_t>(q.integer(0)) : 0;
}

std::uint32_t Hive::countValues(std::int64_t keyId) {
  if (!snapshot()) return 0;
  Query q(statement(kCountValues));
  return step(q.bind(1, keyId)) == SQLITE_ROW ? static_cast<std::uint32_t>(q.integer(0)) : 0;
}

// The writes keep the cache: each updates what its statement changed.
bool Hive::addChild(std::int64_t parent, const std::string& folded, const std::string& name,
                    std::int64_t* id) {
  Query q(statement(kAddChild));
  if (step(q.bind(1, parent).bind(2, folded).bind(3, name)) != SQLITE_DONE) return false;
  *id = sqlite3_last_insert_rowid(db_);
  ++keyGeneration_;  // paths cached as missing may lead through it now
  setKey(kPathKind, parent, &lookup_);
  lookup_.append(folded).append(kFoldedBackslash, sizeof kFoldedBackslash);
  cache_.putKey(lookup_, *id, 0);
  return true;
}

bool Hive::setValue(std::int64_t keyId, const std::string& folded, const std::string& name,
                    std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
  Query q(statement(kSetValue));
  q.bind(1, keyId).bind(2, folded).bind(3, name).bind(4, std::int64_t{type}).bind(5, data, size);
  if (step(q) != SQLITE_DONE) {
    forgetValue(keyId, folded);
    return false;
  }
  cacheWritten(keyId, folded, type, data, size);
  return true;
}

// The cache holds no value names, so what was written is what a read would find.
void Hive::cacheWritten(std::int64_t keyId, const std::string& folded, std::uint32_t type,
                        const std::uint8_t* data, std::uint32_t size) {
  if (size > kLargestCachedValue) {
    forgetValue(keyId, folded);
    return;
  }
  cacheValue(keyId, folded, true, type, std::string_view(reinterpret_cast<const char*>(data), size));
}

// The cache must be valid at the header now.
bool Hive::cacheHolds(std::int64_t keyId, const std::string& folded, std::uint32_t type,
                      const std::uint8_t* data, std::uint32_t size) {
  setKey(kValueKind, keyId, &lookup_);
  lookup_.append(folded);
  const CacheEntry* c = cache_.find(lookup_);
  return c != nullptr && c->found() && c->type() == type && c->data().size() == size &&
         (size == 0 || std::memcmp(c->data().data(), data, size) == 0);
}

bool Hive::deleteValue(std::int64_t keyId, const std::string& folded, bool* deleted) {
  Query q(statement(kDeleteValue));
  if (step(q.bind(1, keyId).bind(2, folded)) != SQLITE_DONE) {
    forgetValue(keyId, folded);
    return false;
  }
  *deleted = sqlite3_changes(db_) > 0;
  cacheValue(keyId, folded, false, 0, std::string_view());
  return true;
}

// The keys it removes are found first, so that only their entries leave the cache.
bool Hive::deleteTree(std::int64_t keyId, bool keepKey, std::size_t maxLevels) {
  Query deep(statement(kTreeTooDeep));
  const int found = step(deep.bind(1, keyId).bind(2, static_cast<std::int64_t>(maxLevels) + 1));
  if (found == SQLITE_ROW) {
    problem_ = "keys nest deeper than " + std::to_string(kMaxDepth) +
               " levels below the root: the hive is damaged (a key may be its own ancestor)";
    return false;
  }
  if (found != SQLITE_DONE) return false;
  // Bounded now: the walk below ends.
  std::unordered_set<std::int64_t> removed;
  {
    Query below(statement(kTreeIds));
    int rc;
    below.bind(1, keyId);
    while ((rc = step(below)) == SQLITE_ROW) removed.insert(below.integer(0));
    if (rc != SQLITE_DONE) {
      clearCache();
      return false;
    }
  }
  const bool selfGoes = !keepKey && keyId != kRootId;
  if (selfGoes) removed.insert(keyId);
  cache_.eraseIf([&](const CacheEntry& e) {
    const std::string_view k = e.key();
    std::int64_t of = idOf(k);
    if (k[0] == kValueKind || k[0] == kListingKind) return of == keyId || removed.count(of) != 0;
    return removed.count(of) != 0 || (e.id() != 0 && removed.count(e.id()) != 0);
  });
  Query values(statement(kDeleteTreeValues));
  if (step(values.bind(1, keyId)) != SQLITE_DONE) return false;
  Query keys(statement(kDeleteTreeKeys));
  if (step(keys.bind(1, keyId)) != SQLITE_DONE) return false;
  if (!selfGoes) return true;
  Query self(statement(kDeleteKey));
  return step(self.bind(1, keyId)) == SQLITE_DONE;
}

// A value's change forgets its key's listing; lookup_ is left at the value's key.
void Hive::changingValue(std::int64_t keyId, const std::string& folded) {
  setKey(kListingKind, keyId, &lookup_);
  cache_.erase(lookup_);
  setKey(kValueKind, keyId, &lookup_);
  lookup_.append(folded);
}

void Hive::forgetValue(std::int64_t keyId, const std::string& folded) {
  changingValue(keyId, folded);
  cache_.erase(lookup_);
}

void Hive::cacheValue(std::int64_t keyId, const std::string& folded, bool found, std::uint32_t type,
                      std::string_view data) {
  changingValue(keyId, folded);
  cache_.putValue(lookup_, found, type, data);
}

}  // namespace store
}  // namespace platform
