#include "store/handles.h"

#include <algorithm>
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

// A handle is its slot and that slot's count of uses: a closed handle stays invalid
// until its slot has given out 2,047 more. The largest stays below the predefined keys.
constexpr std::uintptr_t kFirstHandle = 0x100;
constexpr unsigned kSlotBits = 20;
constexpr std::uint32_t kSlots = 1u << kSlotBits;
constexpr std::uint32_t kUseCycle = 0x7ff;
static_assert(kFirstHandle + (std::uintptr_t{kUseCycle - 1} << kSlotBits | (kSlots - 1)) < 0x80000000u,
              "handles stay below the predefined keys");

std::uint32_t slotOf(Key key) {
  auto value = static_cast<std::uintptr_t>(key);
  if (value < kFirstHandle || value >= 0x80000000u) return kSlots;
  return static_cast<std::uint32_t>((value - kFirstHandle) & (kSlots - 1));
}

bool current(Key key, std::uint32_t slot) {
  const State& s = state();
  auto uses = static_cast<std::uint32_t>((static_cast<std::uintptr_t>(key) - kFirstHandle) >> kSlotBits);
  return slot < s.handles.size() && s.handles[slot] != nullptr && s.handleUses[slot] % kUseCycle == uses;
}

HandleEntry* findHandle(Key key) {
  std::uint32_t slot = slotOf(key);
  return current(key, slot) ? state().handles[slot] : nullptr;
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

// Closed entries are kept in their slots' place on the free list, so that an open and a
// close allocate nothing.
Key addHandle(const ResolvedKey& key, std::uint32_t access) {
  State& s = state();
  std::uint32_t slot;
  if (!s.freeHandles.empty()) {
    slot = s.freeHandles.back();
    s.freeHandles.pop_back();
  } else if (s.handles.size() < kSlots) {
    slot = static_cast<std::uint32_t>(s.handles.size());
    s.handles.push_back(nullptr);
    s.handleUses.push_back(0);
    s.spareEntries.push_back(nullptr);
  } else {
    return Key::none;
  }
  HandleEntry* k = s.spareEntries[slot] != nullptr ? s.spareEntries[slot] : new HandleEntry;
  s.spareEntries[slot] = nullptr;
  k->key = key;
  k->access = access & ~kKeyWow64_64Key;
  for (KeyCopy& c : k->key.copies) {
    if (c.hive != nullptr) c.hive->retain();
  }
  beginReads(k->key);
  s.handles[slot] = k;
  std::uint32_t uses = ++s.handleUses[slot] % kUseCycle;
  return static_cast<Key>(kFirstHandle + (std::uintptr_t{uses} << kSlotBits | slot));
}

bool closeHandle(Key key) {
  State& s = state();
  std::uint32_t slot = slotOf(key);
  if (!current(key, slot)) return false;
  HandleEntry* k = s.handles[slot];
  s.handles[slot] = nullptr;
  endReads(k->key);
  for (KeyCopy& c : k->key.copies) {
    if (c.hive != nullptr) c.hive->release();
  }
  *k = HandleEntry();  // keeps no listing or hive of the handle
  s.spareEntries[slot] = k;
  s.freeHandles.push_back(slot);
  return true;
}

void closeAllHandles() {
  State& s = state();
  for (std::uint32_t slot = 0; slot < s.handles.size(); ++slot) {
    if (s.handles[slot] == nullptr) continue;
    std::uintptr_t uses = s.handleUses[slot] % kUseCycle;
    closeHandle(static_cast<Key>(kFirstHandle + (uses << kSlotBits | slot)));
  }
  for (HandleEntry*& k : s.spareEntries) {
    delete k;
    k = nullptr;
  }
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
std::shared_ptr<const std::vector<ListedValue>> valueList(CallKey& t, std::size_t most) {
  HandleEntry* k = t.open();
  std::uint64_t generation = state().generation;
  if (k != nullptr && k->valuesGeneration == generation && k->values != nullptr &&
      listingAnswers(*k->values, k->valuesMost, most)) {
    k->valuesMost = std::max(k->valuesMost, most);  // it holds all data that fits most
    return k->values;
  }
  std::shared_ptr<const std::vector<ListedValue>> lists[2];
  for (int i = 0; i < 2; ++i) {
    KeyCopy& s = t.key().copies[i];
    if (s.hive != nullptr && s.id != 0) lists[i] = s.hive->listing(s.id, most);
  }
  std::shared_ptr<const std::vector<ListedValue>> out;
  if (lists[0] == nullptr || lists[1] == nullptr) {
    out = lists[0] != nullptr ? lists[0] : lists[1];
    if (out == nullptr) out = std::make_shared<std::vector<ListedValue>>();
  } else {
    // Compared in one fold: the two hives may store theirs in two.
    const Fold in = listingFold(t.key());
    auto foldedIn = [in](const KeyCopy& c, const ListedValue& v) {
      return c.hive->fold() == in ? v.folded : foldedBytes(nameFromBytes(v.name.data(), v.name.size()), in);
    };
    auto merged = std::make_shared<std::vector<ListedValue>>(*lists[0]);
    std::unordered_set<std::string> userNames;
    for (const ListedValue& v : *lists[0]) userNames.insert(foldedIn(t.key().user(), v));
    for (const ListedValue& v : *lists[1]) {
      if (userNames.count(foldedIn(t.key().machine(), v)) == 0) merged->push_back(v);
    }
    out = std::move(merged);
  }
  if (k != nullptr) {
    k->values = out;
    k->valuesMost = most;
    k->valuesGeneration = generation;
  }
  return out;
}

}  // namespace store
}  // namespace platform
