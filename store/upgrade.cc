#include "store/upgrade.h"

#include <cstdint>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/names.h"
#include "store/schema.h"

namespace platform {
namespace store {
namespace {

class Prepared {
 public:
  Prepared(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
  ~Prepared() { sqlite3_finalize(s_); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return s_; }
  std::string blob(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    return p != nullptr ? std::string(static_cast<const char*>(p), sqlite3_column_bytes(s_, c)) : std::string();
  }
  // Binds id (and owner and fold when given) and steps once.
  bool run(std::int64_t id, std::int64_t owner = 0, const std::string* fold = nullptr) {
    sqlite3_reset(s_);
    sqlite3_bind_int64(s_, 1, id);
    if (fold != nullptr) {
      sqlite3_bind_int64(s_, 2, owner);
      sqlite3_bind_blob64(s_, 3, fold->data(), fold->size(), SQLITE_STATIC);
    }
    return sqlite3_step(s_) == SQLITE_DONE;
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
};

struct Row {
  std::int64_t id;
  std::int64_t owner;  // a key's parent, a value's key
  std::string fold;
};

std::string newFold(const std::string& stored) {
  return foldedBytes(nameFromBytes(stored.data(), stored.size()), Fold::table);
}

// The younger of two names the new fold merges keeps a fold no name folds to: its
// length is odd. With its row id in it, it is unique.
std::string mergedFold(const std::string& fold, std::int64_t id) {
  std::string out = fold;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(id >> shift));
  out.push_back('\0');
  return out;
}

int versionOf(sqlite3* db) {
  Prepared s(db, "PRAGMA user_version");
  return s.ok() && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int(s.get(), 0) : 0;
}

// Rows of (id, owner, name) with each name folded anew; false when a step fails.
bool readRows(sqlite3* db, const char* sql, std::vector<Row>* rows) {
  Prepared s(db, sql);
  if (!s.ok()) return false;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    rows->push_back(Row{sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1), newFold(s.blob(2))});
  }
  return rc == SQLITE_DONE;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Keys first, in creation order, so that a parent is placed before its children. Two
// keys the new fold merges become one, the older: the younger's values and subkeys move
// into it, as if every write had gone to the name first made. Were both kept, the
// younger could not be opened by its name, and nothing below it read or exported.
bool refold(sqlite3* db) {
  std::vector<Row> keys, vals;
  if (!readRows(db, "SELECT id, parent, name FROM keys WHERE id != 1 ORDER BY id", &keys) ||
      !readRows(db, "SELECT id, key, name FROM vals ORDER BY id", &vals)) {
    return false;
  }
  if (!exec(db, "DROP INDEX keys_path; DROP INDEX vals_name;")) return false;
  Prepared updateKey(db, "UPDATE keys SET parent = ?2, fold = ?3 WHERE id = ?1");
  Prepared dropKey(db, "DELETE FROM keys WHERE id = ?1");
  Prepared updateValue(db, "UPDATE vals SET key = ?2, fold = ?3 WHERE id = ?1");
  if (!updateKey.ok() || !dropKey.ok() || !updateValue.ok()) return false;

  std::unordered_map<std::int64_t, std::int64_t> into;  // a merged key's id -> the one it joins
  std::map<std::pair<std::int64_t, std::string>, std::int64_t> placed;
  auto target = [&](std::int64_t id) {
    auto it = into.find(id);
    return it == into.end() ? id : it->second;
  };
  for (Row& k : keys) {
    const std::int64_t parent = target(k.owner);
    auto [at, first] = placed.emplace(std::make_pair(parent, k.fold), k.id);
    if (first) {
      if (!updateKey.run(k.id, parent, &k.fold)) return false;
    } else {
      into[k.id] = at->second;
      if (!dropKey.run(k.id)) return false;
    }
  }
  placed.clear();
  for (Row& v : vals) {
    const std::int64_t key = target(v.owner);
    const bool first = placed.emplace(std::make_pair(key, v.fold), v.id).second;
    if (!first) v.fold = mergedFold(v.fold, v.id);
    if (!updateValue.run(v.id, key, &v.fold)) return false;
  }
  return exec(db, kIndexes) && exec(db, "DROP TABLE batch_pending; DROP TABLE batch_landed; PRAGMA user_version = 2;");
}

}  // namespace

int upgradeToTableFold(sqlite3* db, std::string* why) {
  if (!exec(db, "BEGIN IMMEDIATE")) {
    *why = sqlite3_errmsg(db);
    return versionOf(db);
  }
  int version = versionOf(db);  // another process may have upgraded it meanwhile
  if (version == 1 && refold(db) && exec(db, "COMMIT")) return 2;
  if (version == 1) *why = std::string("cannot fold its names anew: ") + sqlite3_errmsg(db);
  exec(db, "ROLLBACK");
  return version;
}

}  // namespace store
}  // namespace platform
