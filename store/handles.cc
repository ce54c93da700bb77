#include "store/handles.h"

#include <unordered_set>

#include "store/names.h"
#include "store/state.h"

namespace platform {
namespace store {
namespace {

void beginReads(ResolvedKey& v) {
  for (KeyCopy& s : v.copies) {
    if (s.hive != nullptr) s.hive->beginRead();
  }
}

void endReads(ResolvedKey& v) {
  for (KeyCopy& s : v.copies) {
    if (s.hive != nullptr) s.hive->endRead();
  }
}

// The fold a merged key compares its two hives' names in: the old one only when every
// hive it shows still has it.
Fold listingFold(ResolvedKey& v) {
  for (KeyCopy& s : v.copies) {
    if (s.hive != nullptr && s.id != 0 && s.hive->fold() == Fold::table) return Fold::table;
  }
  return Fold::library;
}

HandleEntry* findHandle(Key key) {
  auto& handles = state().handles;
  auto it = handles.find(static_cast<std::uintptr_t>(key));
  return it == handles.end() ? nullptr : it->second;
}

}  // namespace

CallKey::CallKey(Key key) {
  if (key == kCurrentUser || key == kLocalMachine || key == kClassesRoot) {
    access_ = ~std::uint32_t{0};
    if (key != kLocalMachine) own_.user().hive = currentHive(HiveId::user);
    if (key != kCurrentUser) own_.machine().hive = currentHive(HiveId::machine);
    beginReads(own_);
    for (KeyCopy& s : own_.copies) {
      if (s.hive != nullptr) s.id = Hive::kRootId;
    }
    if (key == kClassesRoot) {
      own_.classes = true;
      for (KeyCopy& s : own_.copies) s.id = walk(s.hive, Hive::kRootId, classesPath());
    }
    return;
  }
  open_ = findHandle(key);
  if (open_ == nullptr) {
    status_ = Status::invalidHandle;
    return;
  }
  access_ = open_->access;
  key_ = &open_->key;
  beginReads(*key_);
}

CallKey::~CallKey() {
  if (status_ == Status::ok) endReads(*key_);
}

Key addHandle(const ResolvedKey& key, std::uint32_t access) {
  State& s = state();
  while (s.handles.count(s.nextHandle) != 0 || s.nextHandle >= 0x80000000u) {
    s.nextHandle = s.nextHandle >= 0x80000000u ? 0x100 : s.nextHandle + 1;
  }
  State::Handles::node_type entry = std::move(s.spareHandle);
  HandleEntry* k = entry.empty() ? new HandleEntry : entry.mapped();
  k->key = key;
  k->access = access & ~kKeyWow64_64Key;
  for (KeyCopy& c : k->key.copies) {
    if (c.hive != nullptr) c.hive->retain();
  }
  beginReads(k->key);
  std::uintptr_t handle = s.nextHandle++;
  if (entry.empty()) {
    s.handles.emplace(handle, k);
  } else {
    entry.key() = handle;
    s.handles.insert(std::move(entry));
  }
  return static_cast<Key>(handle);
}

bool closeHandle(Key key) {
  State& s = state();
  State::Handles::node_type entry = s.handles.extract(static_cast<std::uintptr_t>(key));
  if (entry.empty()) return false;
  HandleEntry* k = entry.mapped();
  endReads(k->key);
  for (KeyCopy& c : k->key.copies) {
    if (c.hive != nullptr) c.hive->release();
  }
  if (s.spareHandle.empty()) {
    *k = HandleEntry();  // keeps no listing or hive of the handle
    s.spareHandle = std::move(entry);
  } else {
    delete k;
  }
  return true;
}

// Subkeys in case-insensitive order; through HKEY_CLASSES_ROOT the union of both
// copies, a name in both listed once with the user copy's spelling.
const std::vector<std::u16string>& subkeyNames(CallKey& t, std::vector<std::u16string>* scratch) {
  HandleEntry* k = t.open();
  std::uint64_t generation = state().generation;
  if (k != nullptr && k->subkeysGeneration == generation) return k->subkeys;
  std::vector<std::string> folded[2], names[2];
  const Fold in = listingFold(t.key());
  for (int i = 0; i < 2; ++i) {
    KeyCopy& s = t.key().copies[i];
    if (s.hive != nullptr && s.id != 0) s.hive->children(s.id, in, &folded[i], &names[i]);
  }
  std::vector<std::u16string>& out = k != nullptr ? k->subkeys : *scratch;
  out.clear();
  std::size_t a = 0, b = 0;
  while (a < folded[0].size() || b < folded[1].size()) {
    bool takeUser = b == folded[1].size() || (a < folded[0].size() && folded[0][a] <= folded[1][b]);
    const std::string& name = takeUser ? names[0][a] : names[1][b];
    out.push_back(nameFromBytes(name.data(), name.size()));
    if (takeUser && b < folded[1].size() && folded[0][a] == folded[1][b]) ++b;
    takeUser ? ++a : ++b;
  }
  if (k != nullptr) k->subkeysGeneration = generation;
  return out;
}

// Values in creation order; through HKEY_CLASSES_ROOT the user copy's first, then the
// machine copy's that no user value of the same name hides.
const std::vector<ValueRef>& valueRefs(CallKey& t, std::vector<ValueRef>* scratch) {
  HandleEntry* k = t.open();
  std::uint64_t generation = state().generation;
  if (k != nullptr && k->valuesGeneration == generation) return k->values;
  std::vector<ValueRef>& out = k != nullptr ? k->values : *scratch;
  out.clear();
  std::unordered_set<std::string> userNames;
  const Fold in = listingFold(t.key());
  for (int i = 0; i < 2; ++i) {
    KeyCopy& s = t.key().copies[i];
    if (s.hive == nullptr || s.id == 0) continue;
    std::vector<Hive::Entry> entries;
    s.hive->valueEntries(s.id, &entries, t.key().classes ? &in : nullptr);
    for (Hive::Entry& e : entries) {
      if (t.key().classes && !(i == 0 ? userNames.insert(e.folded).second : userNames.count(e.folded) == 0)) {
        continue;
      }
      out.push_back(ValueRef{static_cast<HiveId>(i), e.id});
    }
  }
  if (k != nullptr) k->valuesGeneration = generation;
  return out;
}

}  // namespace store
}  // namespace platform
