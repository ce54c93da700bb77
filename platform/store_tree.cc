// The tree of a hive: its keys and values, and the markers of batches over two hives.
#include <sqlite3.h>

#include "platform/store_hive.h"
#include "platform/store_names.h"
#include "platform/store_query.h"
#include "platform/store_redo.h"

namespace platform {
namespace store {

namespace {
// On reaching this many answers the whole map is emptied, which bounds its memory without tracking
// use.
constexpr std::size_t kKeptChildren = 1024;
}

// Inside a read transaction the answer is kept (found or not) until the data version
// moves or this process changes a key; inside a write it is always asked for.
std::int64_t Hive::keptChild(std::int64_t parent) {
  bool keep = transaction_ == Transaction::read && dataVersion_ >= 0;
  if (keep) {
    auto it = children_.find(childKey_);
    if (it != children_.end()) return it->second;
  }
  Query q(statement(kChild));
  // childKey_ holds the parent's eight bytes and then the fold; only the fold is bound as the
  // name.
  int rc = q.bind(1, parent).bind(2, childKey_.data() + sizeof parent, childKey_.size() - sizeof parent).step();
  std::int64_t id = rc == SQLITE_ROW ? q.integer(0) : 0;
  // A failed step also gives id 0, but only a row or a definite end is kept, so a passing error is
  // not remembered as a missing key.
  if (keep && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
    if (children_.size() >= kKeptChildren) children_.clear();
    children_.emplace(childKey_, id);
  }
  return id;
}

// The parent's fixed width keeps parent and fold from running together in the map's key. This
// overload folds the name itself, straight into the reused buffer; the other takes a name already
// folded.
std::int64_t Hive::child(std::int64_t parent, std::u16string_view name) {
  childKey_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
  appendFold(name, &childKey_);
  return keptChild(parent);
}

std::int64_t Hive::child(std::int64_t parent, const std::string& fold) {
  childKey_.assign(reinterpret_cast<const char*>(&parent), sizeof parent).append(fold);
  return keptChild(parent);
}

bool Hive::exists(std::int64_t key) {
  // The root counts as present without a query.
  if (key == kRootId) return true;
  Query q(statement(kExists));
  return q.bind(1, key).row();
}

// Appends to both vectors without clearing them; equal positions in what is added belong to the
// same child.
void Hive::children(std::int64_t parent, std::vector<std::string>* folds,
                    std::vector<std::string>* names) {
  Query q(statement(kChildren));
  q.bind(1, parent);
  while (q.row()) folds->push_back(q.blob(0)), names->push_back(q.blob(1));
}

void Hive::valueEntries(std::int64_t key, std::vector<Entry>* out, bool withFolds) {
  Query q(statement(kValueEntries));
  q.bind(1, key);
  while (q.row()) out->push_back(Entry{q.integer(0), withFolds ? q.blob(1) : std::string()});
}

namespace {

// Calls use at most once, while q still stands on the row; with no row, use is not called and the
// result is false.
bool handOver(Query& q, const Hive::ValueUse& use) {
  if (!q.row()) return false;
  Hive::ValueBytes v{q.bytes(0), q.size(0), static_cast<std::uint32_t>(q.integer(1)), q.bytes(2),
                     q.size(2)};
  use(v);
  return true;
}

}  // namespace

bool Hive::value(std::int64_t key, std::u16string_view name, const ValueUse& use) {
  // appendFold() adds to what is there, so the last call's name has to go first.
  valueFold_.clear();
  appendFold(name, &valueFold_);
  Query q(statement(kValue));
  q.bind(1, key).bind(2, valueFold_);
  return handOver(q, use);
}

bool Hive::valueById(std::int64_t id, const ValueUse& use) {
  Query q(statement(kValueById));
  q.bind(1, id);
  return handOver(q, use);
}

std::uint32_t Hive::countChildren(std::int64_t key) {
  Query q(statement(kCountChildren));
  return q.bind(1, key).row() ? static_cast<std::uint32_t>(q.integer(0)) : 0;
}

std::uint32_t Hive::countValues(std::int64_t key) {
  Query q(statement(kCountValues));
  return q.bind(1, key).row() ? static_cast<std::uint32_t>(q.integer(0)) : 0;
}

bool Hive::addChild(std::int64_t parent, const std::string& fold, const std::string& name,
                    std::int64_t* id) {
  // A kept answer of 0 for this name would otherwise hide the new key from later reads.
  forgetChildren();
  Query q(statement(kAddChild));
  if (failed(q.bind(1, parent).bind(2, fold).bind(3, name).step())) return false;
  *id = sqlite3_last_insert_rowid(db_);
  // Logged only after the insert succeeded, with the id SQLite gave it, since later operations in
  // the log refer to the key by that id.
  if (inBatch()) redo::addKey(&redo_, *id, parent, fold, name);
  return true;
}

bool Hive::setValue(std::int64_t key, const std::string& fold, const std::string& name,
                    std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
  Query q(statement(kSetValue));
  q.bind(1, key).bind(2, fold).bind(3, name).bind(4, std::int64_t{type}).bind(5, data, size);
  if (failed(q.step())) return false;
  if (inBatch()) redo::setValue(&redo_, key, fold, name, type, data, size);
  return true;
}

// Deleting a value that is not there succeeds with *deleted false and logs nothing. On failure
// *deleted is left untouched.
bool Hive::deleteValue(std::int64_t key, const std::string& fold, bool* deleted) {
  Query q(statement(kDeleteValue));
  if (failed(q.bind(1, key).bind(2, fold).step())) return false;
  *deleted = sqlite3_changes(db_) > 0;
  if (inBatch() && *deleted) redo::deleteValue(&redo_, key, fold);
  return true;
}

// Values go first, then the keys below, and the key's own row last. A failure part way returns
// false with the earlier deletions still made, so the caller's transaction has to undo them.
bool Hive::deleteTree(std::int64_t key, bool keepKey) {
  forgetChildren();
  Query values(statement(kDeleteTreeValues));
  if (failed(values.bind(1, key).step())) return false;
  Query keys(statement(kDeleteTreeKeys));
  if (failed(keys.bind(1, key).step())) return false;
  // keepKey is logged as given, even for the root; replay comes back through this method and meets
  // the same exception below.
  if (inBatch()) redo::deleteTree(&redo_, key, keepKey);
  if (keepKey || key == kRootId) return true;
  Query self(statement(kDeleteKey));
  return !failed(self.bind(1, key).step());
}

// The hive is stored as its enum number, 0 for user and 1 for machine; pending() reads any number
// but 0 as machine.
bool Hive::addPending(std::int64_t id, HiveId hive, const std::string& log) {
  Query q(statement(kAddPending));
  return !failed(q.bind(1, id).bind(2, static_cast<std::int64_t>(hive)).bind(3, log).step());
}

bool Hive::removePending(std::int64_t id) {
  Query q(statement(kRemovePending));
  return !failed(q.bind(1, id).step());
}

void Hive::pending(std::vector<Pending>* out) {
  Query q(statement(kPending));
  while (q.row()) {
    out->push_back(Pending{q.integer(0), q.integer(1) == 0 ? HiveId::user : HiveId::machine,
                           q.blob(2)});
  }
}

bool Hive::addLanded(std::int64_t id) {
  Query q(statement(kAddLanded));
  return !failed(q.bind(1, id).step());
}

bool Hive::removeLanded(std::int64_t id) {
  Query q(statement(kRemoveLanded));
  return !failed(q.bind(1, id).step());
}

bool Hive::landed(std::int64_t id) {
  Query q(statement(kLanded));
  return q.bind(1, id).row();
}

}  // namespace store
}  // namespace platform
