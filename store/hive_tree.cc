// The tree of a hive: its keys and values, and the cache of what was looked up.
#include <algorithm>
#include <cstdint>
#include <sqlite3.h>

#include "store/hive.h"
#include "store/names.h"
#include "store/resolved_key.h"

namespace platform {
namespace store {
namespace {

// Bounds on what a hive keeps: past either, the cache starts again empty.
constexpr std::size_t kCacheEntries = 4096;
constexpr std::size_t kCacheBytes = 1 << 20;
constexpr std::size_t kLargestCachedValue = 16384;

void startLookup(std::int64_t id, std::string* lookup) {
  lookup->assign(reinterpret_cast<const char*>(&id), sizeof id);
}

// The bound of the statements' ?3.
std::int64_t mostBytes(std::size_t most) {
  return static_cast<std::int64_t>(std::min<std::size_t>(most, INT64_MAX));
}

// Whether the row's data was read: it is null when it was larger than asked for.
bool dataRead(const Query& q) { return q.isNull(3) == false; }

bool handOver(Query& q, int rc, const Hive::ValueCallback& use) {
  if (rc != SQLITE_ROW) return false;
  Hive::ValueBytes v{q.bytes(0), q.size(0), static_cast<std::uint32_t>(q.integer(1)),
                     dataRead(q) ? q.bytes(3) : nullptr, static_cast<std::size_t>(q.integer(2))};
  use(v);
  return true;
}

}  // namespace

std::int64_t Hive::child(std::int64_t parent, std::u16string_view name) {
  startLookup(parent, &lookup_);
  appendFoldedBytes(name, fold_, &lookup_);
  return cachedChild(parent, name);
}

std::int64_t Hive::child(std::int64_t parent, const std::string& folded) {
  startLookup(parent, &lookup_);
  lookup_.append(folded);
  return cachedChild(parent, std::u16string_view());
}

// lookup_ holds the parent's id and the folded name. The read that snapshot() begins
// may find the hive upgraded by another process: then name is folded anew (a folded
// name comes only inside a write, which has followed any upgrade already).
std::int64_t Hive::cachedChild(std::int64_t parent, std::u16string_view name) {
  if (cacheUsable()) {
    auto it = children_.find(lookup_);
    if (it != children_.end()) return it->second;
  }
  const Fold before = fold_;
  if (!snapshot()) return 0;
  if (fold_ != before) {
    startLookup(parent, &lookup_);
    appendFoldedBytes(name, fold_, &lookup_);
  }
  Query q(statement(kChild));
  int rc = step(q.bind(1, parent).bind(2, lookup_.data() + sizeof parent, lookup_.size() - sizeof parent));
  std::int64_t id = rc == SQLITE_ROW ? q.integer(0) : 0;
  if (cacheUsable() && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
    if (children_.size() + values_.size() >= kCacheEntries) clearCache();
    children_.emplace(lookup_, id);
    if (id != 0) knownKeys_.insert(id);
  }
  return id;
}

bool Hive::exists(std::int64_t keyId) {
  if (keyId == kRootId) return true;
  // A key the cache found is there while the cache is valid: a write checks its key
  // without a statement.
  if (cacheUsable() && knownKeys_.count(keyId) != 0) return true;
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

void Hive::valueEntries(std::int64_t keyId, std::vector<Entry>* out, const Fold* in) {
  if (!snapshot()) return;
  Query q(statement(kValueEntries));
  q.bind(1, keyId);
  while (step(q) == SQLITE_ROW) {
    out->push_back(Entry{q.integer(0), in != nullptr ? foldedIn(*in, q, 1, 2) : std::string()});
  }
}

bool Hive::value(std::int64_t keyId, std::u16string_view name, std::size_t most, const ValueCallback& use) {
  startLookup(keyId, &lookup_);
  appendFoldedBytes(name, fold_, &lookup_);
  if (cacheUsable()) {
    auto it = values_.find(lookup_);
    if (it != values_.end()) {
      const CachedValue& c = it->second;
      if (!c.found) return false;
      const bool fits = c.data.size() <= most;
      use(ValueBytes{reinterpret_cast<const std::uint8_t*>(c.name.data()), c.name.size(), c.type,
                     fits ? reinterpret_cast<const std::uint8_t*>(c.data.data()) : nullptr, c.data.size()});
      return true;
    }
  }
  const Fold before = fold_;
  if (!snapshot()) return false;
  if (fold_ != before) {
    startLookup(keyId, &lookup_);
    appendFoldedBytes(name, fold_, &lookup_);
  }
  Query q(statement(kValue));
  int rc = step(q.bind(1, keyId)
                    .bind(2, lookup_.data() + sizeof keyId, lookup_.size() - sizeof keyId)
                    .bind(3, mostBytes(most)));
  if (cacheUsable() && (rc == SQLITE_ROW || rc == SQLITE_DONE) &&
      (rc == SQLITE_DONE || (dataRead(q) && q.size(3) <= kLargestCachedValue))) {
    CachedValue c{rc == SQLITE_ROW, 0, std::string(), std::string()};
    if (c.found) {
      c.name = q.blob(0);
      c.type = static_cast<std::uint32_t>(q.integer(1));
      c.data = q.blob(3);
    }
    std::size_t bytes = lookup_.size() + c.name.size() + c.data.size();
    if (children_.size() + values_.size() >= kCacheEntries || cachedBytes_ + bytes > kCacheBytes) {
      clearCache();
    }
    cachedBytes_ += bytes;
    values_.emplace(lookup_, std::move(c));
  }
  return handOver(q, rc, use);
}

bool Hive::valueById(std::int64_t id, std::size_t most, const ValueCallback& use) {
  if (!snapshot()) return false;
  Query q(statement(kValueById));
  return handOver(q, step(q.bind(1, id).bind(3, mostBytes(most))), use);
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

bool Hive::addChild(std::int64_t parent, const std::string& folded, const std::string& name,
                    std::int64_t* id) {
  Query q(statement(kAddChild));
  if (step(q.bind(1, parent).bind(2, folded).bind(3, name)) != SQLITE_DONE) return false;
  *id = sqlite3_last_insert_rowid(db_);
  startLookup(parent, &lookup_);
  lookup_.append(folded);
  auto it = children_.find(lookup_);
  if (it != children_.end()) it->second = *id;
  knownKeys_.insert(*id);
  return true;
}

bool Hive::setValue(std::int64_t keyId, const std::string& folded, const std::string& name,
                    std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
  Query q(statement(kSetValue));
  q.bind(1, keyId).bind(2, folded).bind(3, name).bind(4, std::int64_t{type}).bind(5, data, size);
  forgetValue(keyId, folded);
  return step(q) == SQLITE_DONE;
}

bool Hive::deleteValue(std::int64_t keyId, const std::string& folded, bool* deleted) {
  Query q(statement(kDeleteValue));
  forgetValue(keyId, folded);
  if (step(q.bind(1, keyId).bind(2, folded)) != SQLITE_DONE) return false;
  *deleted = sqlite3_changes(db_) > 0;
  return true;
}

bool Hive::deleteTree(std::int64_t keyId, bool keepKey, std::size_t maxLevels) {
  Query deep(statement(kTreeTooDeep));
  const int found = step(deep.bind(1, keyId).bind(2, static_cast<std::int64_t>(maxLevels) + 1));
  if (found == SQLITE_ROW) {
    problem_ = "keys nest deeper than " + std::to_string(kMaxDepth) +
               " levels below the root: the hive is damaged (a key may be its own ancestor)";
    return false;
  }
  if (found != SQLITE_DONE) return false;
  clearCache();  // rather than find what it removes: the cache starts again empty
  Query values(statement(kDeleteTreeValues));
  if (step(values.bind(1, keyId)) != SQLITE_DONE) return false;
  Query keys(statement(kDeleteTreeKeys));
  if (step(keys.bind(1, keyId)) != SQLITE_DONE) return false;
  if (keepKey || keyId == kRootId) return true;
  Query self(statement(kDeleteKey));
  return step(self.bind(1, keyId)) == SQLITE_DONE;
}

void Hive::forgetValue(std::int64_t keyId, const std::string& folded) {
  startLookup(keyId, &lookup_);
  lookup_.append(folded);
  auto it = values_.find(lookup_);
  if (it == values_.end()) return;
  cachedBytes_ -= it->first.size() + it->second.name.size() + it->second.data.size();
  values_.erase(it);
}

}  // namespace store
}  // namespace platform
