/*
 * Resolves the key a service call names into ids in the user and machine hives, and keeps the
 * table of open handles. A Target finds the root or handle and keeps its hives in a read while it
 * lives; descend() or makePath() goes on to a key below, and addHandle() files a view under a
 * number. The handle then holds its own read and reference until closeHandle(). Listings merge
 * both hives and stay cached in the handle until the generation in state() changes.
 */
#include "store/keys.h"

#include <algorithm>
#include <unordered_set>

#include "store/names.h"
#include "store/state.h"

namespace platform {
namespace store {
namespace {

// Reads nest: a handle holds one from addHandle() to closeHandle(), and a Target on that handle
// adds another for its call. Each pin() needs one unpin() with the same hives in the view.
void pin(View& v) {
  for (Side& s : v.sides) {
    if (s.hive != nullptr) s.hive->beginRead();
  }
}

void unpin(View& v) {
  for (Side& s : v.sides) {
    if (s.hive != nullptr) s.hive->endRead();
  }
}

HandleEntry* findHandle(Key key) {
  auto& keys = state().keys;
  auto it = keys.find(static_cast<std::uintptr_t>(key));
  return it == keys.end() ? nullptr : it->second;
}

}  // namespace

const Parts& classesPath() {
  static const auto* path = new Parts{u"Software", u"Classes"};
  return *path;
}

Target::Target(Key key) {
  if (key == kCurrentUser || key == kLocalMachine || key == kClassesRoot) {
    access_ = ~std::uint32_t{0};
    if (key != kLocalMachine) own_.user().hive = currentHive(HiveId::user);
    if (key != kCurrentUser) own_.machine().hive = currentHive(HiveId::machine);
    // The read begins before any id is looked up, so that the ids and what is read through them
    // come from one snapshot.
    pin(own_);
    for (Side& s : own_.sides) {
      if (s.hive != nullptr) s.id = Hive::kRootId;
    }
    if (key == kClassesRoot) {
      own_.classes = true;
      for (Side& s : own_.sides) s.id = walk(s.hive, Hive::kRootId, classesPath());
    }
    return;
  }
  open_ = findHandle(key);
  if (open_ == nullptr) {
    code_ = kErrorInvalidHandle;
    return;
  }
  access_ = open_->access;
  // The handle's view is used in place, not copied, so the handle must stay open while this Target
  // lives.
  view_ = &open_->view;
  pin(*view_);
}

Target::~Target() {
  if (code_ == kSuccess) unpin(*view_);
}

// A missing part gives id 0, which ends the search, since there is no key to look below. With no
// parts the result is from itself.
std::int64_t walk(Hive* hive, std::int64_t from, const Parts& parts) {
  std::int64_t id = from;
  for (std::u16string_view part : parts) {
    if (id == 0) break;
    id = hive->child(id, part);
  }
  return id;
}

View descend(View& v, const Parts& parts) {
  View d;
  d.classes = v.classes;
  d.depth = v.depth + parts.size();
  if (v.classes) {  // only a classes view may need its path again, to make its machine copy
    d.path = v.path;
    d.path.insert(d.path.end(), parts.begin(), parts.end());
  }
  for (int i = 0; i < 2; ++i) {
    d.sides[i].hive = v.sides[i].hive;
    if (v.sides[i].hive != nullptr && v.sides[i].id != 0) {
      d.sides[i].id = walk(v.sides[i].hive, v.sides[i].id, parts);
    }
  }
  return d;
}

bool found(const View& v) { return v.sides[0].id != 0 || v.sides[1].id != 0; }

// Looks up by fold but stores the given spelling, so an existing key keeps its own. On false, *id
// is the last key found or made, and parts already made are not undone here.
bool makePath(Hive* hive, std::int64_t from, const Parts& parts, std::int64_t* id) {
  *id = from;
  for (std::u16string_view part : parts) {
    std::string fold = foldBlob(part.data(), part.size());
    std::int64_t next = hive->child(*id, fold);
    if (next == 0 && !hive->addChild(*id, fold, nameBlob(part.data(), part.size()), &next)) {
      return false;
    }
    *id = next;
  }
  return true;
}

Key addHandle(const View& view, std::uint32_t access) {
  State& s = state();
  // Numbers run up to 0x7FFFFFFF and then restart at 0x100, clear of the predefined roots, which
  // on Windows begin at 0x80000000. Open numbers are stepped over: if 0x100 is taken after the
  // restart, 0x101 is next.
  while (s.keys.count(s.nextKey) != 0 || s.nextKey >= 0x80000000u) {
    s.nextKey = s.nextKey >= 0x80000000u ? 0x100 : s.nextKey + 1;
  }
  State::Handles::node_type entry = std::move(s.spareKey);
  HandleEntry* k = entry.empty() ? new HandleEntry : entry.mapped();
  k->view = view;
  k->access = access & ~kKeyWow64_64Key;
  for (Side& side : k->view.sides) {
    if (side.hive != nullptr) side.hive->retain();
  }
  pin(k->view);
  std::uintptr_t handle = s.nextKey++;
  if (entry.empty()) {
    s.keys.emplace(handle, k);
  } else {
    entry.key() = handle;
    s.keys.insert(std::move(entry));
  }
  return static_cast<Key>(handle);
}

bool closeHandle(Key key) {
  State& s = state();
  State::Handles::node_type entry = s.keys.extract(static_cast<std::uintptr_t>(key));
  if (entry.empty()) return false;
  HandleEntry* k = entry.mapped();
  // Ends the read first, while the handle's reference still holds the hive.
  unpin(k->view);
  for (Side& side : k->view.sides) {
    if (side.hive != nullptr) side.hive->release();
  }
  if (s.spareKey.empty()) {
    *k = HandleEntry();  // keeps no listing or hive of the handle
    s.spareKey = std::move(entry);
  } else {
    delete k;
  }
  return true;
}

// Subkeys in case-insensitive order; through HKEY_CLASSES_ROOT the union of both
// copies, a name in both listed once with the user copy's spelling.
const std::vector<std::u16string>& subkeyNames(Target& t, std::vector<std::u16string>* scratch) {
  HandleEntry* k = t.open();
  std::uint64_t generation = state().generation;
  // A new handle's generation of ~0 forces its first read. The reference returned points into the
  // handle, so it must not be used after the handle closes.
  if (k != nullptr && k->subkeysGeneration == generation) return k->subkeys;
  std::vector<std::string> folds[2], names[2];
  for (int i = 0; i < 2; ++i) {
    Side& s = t.view().sides[i];
    if (s.hive != nullptr && s.id != 0) s.hive->children(s.id, &folds[i], &names[i]);
  }
  std::vector<std::u16string>& out = k != nullptr ? k->subkeys : *scratch;
  out.clear();
  std::size_t a = 0, b = 0;
  // Merges two lists that must each be sorted by fold. User A, C and machine B, C give A, B and
  // the user's C; on that tie both indexes advance.
  while (a < folds[0].size() || b < folds[1].size()) {
    bool takeUser = b == folds[1].size() || (a < folds[0].size() && folds[0][a] <= folds[1][b]);
    const std::string& name = takeUser ? names[0][a] : names[1][b];
    out.push_back(nameFromBlob(name.data(), name.size()));
    if (takeUser && b < folds[1].size() && folds[0][a] == folds[1][b]) ++b;
    takeUser ? ++a : ++b;
  }
  if (k != nullptr) k->subkeysGeneration = generation;
  return out;
}

// Values in creation order; through HKEY_CLASSES_ROOT the user copy's first, then the
// machine copy's that no user value of the same name hides.
const std::vector<ValueRef>& valueRefs(Target& t, std::vector<ValueRef>* scratch) {
  HandleEntry* k = t.open();
  std::uint64_t generation = state().generation;
  if (k != nullptr && k->valuesGeneration == generation) return k->values;
  std::vector<ValueRef>& out = k != nullptr ? k->values : *scratch;
  out.clear();
  std::unordered_set<std::string> shown;
  for (int i = 0; i < 2; ++i) {
    Side& s = t.view().sides[i];
    if (s.hive == nullptr || s.id == 0) continue;
    std::vector<Hive::Entry> entries;
    s.hive->valueEntries(s.id, &entries, t.view().classes);
    for (Hive::Entry& e : entries) {
      // User names are added to shown, machine names only looked up in it. User Path with machine
      // PATH and Size lists the user's Path, then the machine's Size.
      if (t.view().classes && !(i == 0 ? shown.insert(e.fold).second : shown.count(e.fold) == 0)) {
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
