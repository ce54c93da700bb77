// The store's services driven by random operation sequences and checked, call by
// call, against the in-memory model: reads, listings and sizes as the model says,
// writes refused exactly where the model refuses them, batches that land whole or
// not at all, and a handle kept open across the sequence that goes stale when its
// key is deleted. Each input runs on a fresh store.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/registry_model.h"
#include "fuzz/utf_reference.h"
#include "platform/registry_services.h"
#include "store/store.h"

namespace {

using namespace platform;
using fuzz::ModelKey;
using Bytes = std::vector<std::uint8_t>;
using Parts = std::vector<std::u16string>;

// Names chosen to meet case folding, surrogates and the length limit.
const std::u16string kKeyNames[] = {
    u"a", u"A", u"b", u"Software", u"Classes", u"\u00e9", u"\u00c9", u"\u00df", u"\u03c3",
    u"\u03a3", u"\u03c2", u"\u0131", u"I", u"\u01c4", u"\u01c5", u"\u01c6", u"\xD83D\xDE00",
    std::u16string(1, char16_t(0xD800)), u"Live",
    std::u16string(255, u'k'), std::u16string(256, u'k')};
// Two pairs only look like case pairs: U+017F and U+00B5 uppercase to S and U+039C, but those
// lowercase to s and U+03BC, so foldName leaves all four apart. The 300-unit name must be
// accepted, as the 255-unit limit applies to key names.
const std::u16string kValueNames[] = {
    u"", u"v", u"V", u"\u00e9", u"\u00c9", u"\u017f", u"S", u"\u00b5", u"\u039c", u"x y",
    std::u16string(1, char16_t(0xDC00)),
    std::u16string(300, u'n')};
// Data is drawn without regard to type, so a kRegDword value of any length, or a type with no
// named constant, must be stored and read back unchanged.
const std::uint32_t kTypes[] = {kRegNone, kRegSz, kRegExpandSz, kRegBinary, kRegDword,
                                kRegMultiSz, kRegQword, 0xFFFFFFFFu};

// ---- the model ------------------------------------------------------------------

std::unique_ptr<ModelKey> clone(const ModelKey& key) {
  auto copy = std::make_unique<ModelKey>();
  copy->name = key.name;
  copy->values = key.values;
  // Children are held by unique_ptr and must be cloned one by one. Appending in order keeps
  // creation order, which ModelKey's comparison depends on.
  for (const auto& c : key.children) copy->children.push_back(clone(*c));
  return copy;
}

// Only two hives are stored. HKEY_CLASSES_ROOT has no tree of its own: modelView finds it under
// Software\Classes in both.
struct World {
  std::unique_ptr<ModelKey> user = std::make_unique<ModelKey>();
  std::unique_ptr<ModelKey> machine = std::make_unique<ModelKey>();

  World copy() const {
    World w;
    w.user = clone(*user);
    w.machine = clone(*machine);
    return w;
  }
};

// One key as a root and a path show it: for HKEY_CLASSES_ROOT both copies.
struct ModelView {
  // Borrowed pointers into a World. They dangle once the key is deleted or the World is replaced,
  // so each step looks its view up afresh.
  ModelKey* user = nullptr;
  ModelKey* machine = nullptr;
  // Set for HKEY_CLASSES_ROOT even when neither copy exists; modelValues and writeTarget choose
  // their merging rules by it.
  bool classes = false;
  bool found() const { return user != nullptr || machine != nullptr; }
};

// {a} becomes {Software, Classes, a}; an empty path gives the classes root itself.
Parts classesPath(const Parts& parts) {
  Parts full{u"Software", u"Classes"};
  full.insert(full.end(), parts.begin(), parts.end());
  return full;
}

// Looks up without creating. An empty path under the user or machine root is always found, but
// under classes both sides may be null, so callers test parts.empty() before found().
ModelView modelView(World& w, Key root, const Parts& parts) {
  ModelView v;
  if (root == kCurrentUser) v.user = fuzz::findPath(w.user.get(), parts);
  if (root == kLocalMachine) v.machine = fuzz::findPath(w.machine.get(), parts);
  if (root == kClassesRoot) {
    v.classes = true;
    v.user = fuzz::findPath(w.user.get(), classesPath(parts));
    v.machine = fuzz::findPath(w.machine.get(), classesPath(parts));
  }
  return v;
}

// What RegCreateKeyExW makes: the key in its hive, or for classes the machine copy.
ModelView modelCreate(World& w, Key root, const Parts& parts) {
  if (root == kCurrentUser) fuzz::makePath(w.user.get(), parts);
  if (root == kLocalMachine) fuzz::makePath(w.machine.get(), parts);
  // A copy in either hive counts as existing: with only a user copy, no machine copy is made.
  if (root == kClassesRoot && !modelView(w, root, parts).found()) {
    fuzz::makePath(w.machine.get(), classesPath(parts));
  }
  return modelView(w, root, parts);
}

// Picks the key a write lands in. For classes the user copy wins when there is one, otherwise the
// machine copy is used and made if absent, with v updated to point at it.
ModelKey* writeTarget(World& w, const Parts& parts, ModelView& v) {
  if (!v.classes) return v.user != nullptr ? v.user : v.machine;
  if (v.user != nullptr) return v.user;
  if (v.machine == nullptr) v.machine = fuzz::makePath(w.machine.get(), classesPath(parts));
  return v.machine;
}

const fuzz::ModelValue* modelQuery(const ModelView& v, const std::u16string& name) {
  // User side first, so its value hides a machine value whose name folds the same. Outside classes
  // one side is null and the loop reads a single key.
  for (ModelKey* side : {v.user, v.machine}) {
    if (side == nullptr) continue;
    if (const fuzz::ModelValue* found = side->value(name)) return found;
  }
  return nullptr;
}

// Order matters, since checkListing compares by index: user values in creation order, then the
// machine values they do not hide. User {v} over machine {V, x y} lists v, x y.
std::vector<fuzz::ModelValue> modelValues(const ModelView& v) {
  std::vector<fuzz::ModelValue> out;
  if (v.user != nullptr) out = v.user->values;
  if (v.machine != nullptr) {
    for (const auto& value : v.machine->values) {
      if (!v.classes || v.user == nullptr || v.user->value(value.name) == nullptr) {
        out.push_back(value);
      }
    }
  }
  return out;
}

std::vector<std::u16string> modelSubkeys(const ModelView& v) {
  // By folded name, unit by unit.
  std::vector<std::pair<std::u16string, std::u16string>> named;
  for (ModelKey* side : {v.user, v.machine}) {
    if (side == nullptr) continue;
    for (const auto& c : side->children) {
      const std::u16string fold = fuzz::foldName(c->name);
      // The user side is walked first, so a subkey present in both hives is listed once, in the
      // user copy's case.
      if (std::none_of(named.begin(), named.end(), [&](auto& n) { return n.first == fold; })) {
        named.emplace_back(fold, c->name);
      }
    }
  }
  // Folds are unique here, so the original name never decides the order. Children b, a fold to B,
  // A and are listed as a, b.
  std::sort(named.begin(), named.end());
  std::vector<std::u16string> out;
  for (auto& n : named) out.push_back(n.second);
  return out;
}

void modelDeleteTree(World& w, Key root, const Parts& parts) {
  for (ModelKey* hive : {w.user.get(), w.machine.get()}) {
    // Classes touches both hives. Otherwise the two comparisons must agree: the user root matches
    // only the user hive, and the machine root only the other.
    const bool inHive = root == kClassesRoot || (root == kCurrentUser) == (hive == w.user.get());
    if (!inHive) continue;
    const Parts full = root == kClassesRoot ? classesPath(parts) : parts;
    // A root cannot be removed from a parent, so an empty path clears its contents and leaves the
    // key standing.
    if (parts.empty()) {
      if (ModelKey* key = fuzz::findPath(hive, full)) {
        key->children.clear();
        key->values.clear();
      }
    } else if (ModelKey* parent = fuzz::findPath(hive, Parts(full.begin(), full.end() - 1))) {
      // The result is ignored because a classes key may exist in only one of the hives.
      parent->removeChild(full.back());
    }
  }
}

// ---- the store ------------------------------------------------------------------

// Closes the handle on every path, as the add-on does.
class Handle {
 public:
  Handle() = default;
  ~Handle() {
    // Closing must succeed even for a handle whose key was deleted meanwhile, as happens to the
    // live one.
    if (key_ != Key::none) FUZZ_CHECK(RegCloseKey(key_) == kSuccess);
  }
  // A copy would close the same key twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Meant for one open per Handle: a second would overwrite the held key without closing it.
  Key* out() { return &key_; }
  Key get() const { return key_; }

 private:
  Key key_ = Key::none;
};

// Reads name through key and compares it with the model, at three buffer sizes.
void checkValue(Key key, const std::u16string& name, const fuzz::ModelValue* expected) {
  // 0xDEAD is not among kTypes, so a call that succeeds without filling in the type fails the
  // comparison below.
  std::uint32_t type = 0xDEAD, size = 0;
  std::int32_t rc = RegQueryValueExW(key, name.c_str(), &type, nullptr, &size);
  if (expected == nullptr) {
    FUZZ_CHECK(rc == kErrorFileNotFound);
    return;
  }
  FUZZ_CHECK(rc == kSuccess);
  FUZZ_CHECK(type == expected->type && size == expected->data.size());
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size + 1]);
  FUZZ_CHECK(RegQueryValueExW(key, name.c_str(), &type, exact.get(), &size) == kSuccess);
  FUZZ_CHECK(Bytes(exact.get(), exact.get() + size) == expected->data);
  if (size > 0) {
    // One byte short must be refused while still reporting the full size: for 24 bytes, 23 goes in
    // and 24 comes back. An empty value is skipped, as size - 1 would wrap.
    std::uint32_t small = size - 1;
    std::unique_ptr<std::uint8_t[]> shortBuffer(new std::uint8_t[small + 1]);
    FUZZ_CHECK(RegQueryValueExW(key, name.c_str(), &type, shortBuffer.get(), &small) ==
               kErrorMoreData);
    FUZZ_CHECK(small == size);
  }
}

void checkListing(Key key, const ModelView& v) {
  const std::vector<fuzz::ModelValue> values = modelValues(v);
  const std::vector<std::u16string> subkeys = modelSubkeys(v);
  std::uint32_t keyCount = 0, valueCount = 0;
  FUZZ_CHECK(RegQueryInfoKeyW(key, &keyCount, &valueCount) == kSuccess);
  FUZZ_CHECK(keyCount == subkeys.size() && valueCount == values.size());
  // Runs one index past the end, so the end-of-list code is checked too, even for an empty key.
  for (std::uint32_t i = 0; i <= values.size(); ++i) {
    char16_t name[512];
    // Reset on every turn, because the call replaces the capacity with the name's length. 512
    // units hold the longest drawn name, 300, and its terminator.
    std::uint32_t nameLength = 512, type = 0, size = 0;
    std::int32_t rc = RegEnumValueW(key, i, name, &nameLength, &type, nullptr, &size);
    if (i == values.size()) {
      FUZZ_CHECK(rc == kErrorNoMoreItems);
      break;
    }
    FUZZ_CHECK(rc == kSuccess);
    FUZZ_CHECK(std::u16string(name, nameLength) == values[i].name);
    FUZZ_CHECK(type == values[i].type && size == values[i].data.size());
    // The narrow listing: UTF-8 names, text data re-encoded, and a name buffer too
    // small by one is refused rather than overrun.
    const std::u16string& wideName = values[i].name;
    const std::string narrowName = fuzz::encodeUtf8(fuzz::decodeUtf16(wideName.data(), wideName.size()));
    std::unique_ptr<char[]> narrow(new char[narrowName.size() + 1]);
    // The length without its terminator is one too small: for v, capacity 1 is refused, while 2
    // succeeds and returns 1. The empty name is refused at capacity 0.
    std::uint32_t narrowLength = static_cast<std::uint32_t>(narrowName.size());
    FUZZ_CHECK(RegEnumValueA(key, i, narrow.get(), &narrowLength, nullptr, nullptr, nullptr) ==
               kErrorMoreData);
    narrowLength = static_cast<std::uint32_t>(narrowName.size() + 1);
    FUZZ_CHECK(RegEnumValueA(key, i, narrow.get(), &narrowLength, nullptr, nullptr, nullptr) ==
               kSuccess);
    FUZZ_CHECK(std::string(narrow.get(), narrowLength) == narrowName);
  }
  for (std::uint32_t i = 0; i <= subkeys.size(); ++i) {
    char16_t name[257];
    std::uint32_t nameLength = 257;
    std::int32_t rc = RegEnumKeyExW(key, i, name, &nameLength);
    if (i == subkeys.size()) {
      FUZZ_CHECK(rc == kErrorNoMoreItems);
      break;
    }
    FUZZ_CHECK(rc == kSuccess);
    FUZZ_CHECK(std::u16string(name, nameLength) == subkeys[i]);
  }
}

// ---- the sequence ----------------------------------------------------------------

struct Step {
  Key root;
  std::u16string path;
  Parts parts;
  // When false, parts may still hold the components split off before the refusal, so they must not
  // be applied to the model.
  bool validPath;
  std::u16string name;
};

Step drawStep(FuzzedDataProvider& in) {
  static const Key kRoots[] = {kCurrentUser, kLocalMachine, kClassesRoot};
  Step s;
  s.root = kRoots[in.ConsumeIntegralInRange<int>(0, 2)];
  const int depth = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < depth; ++i) {
    // One separator in eight is doubled; the empty component is dropped, so both spellings must
    // reach the same key.
    if (i > 0) s.path += in.ConsumeIntegralInRange<int>(0, 7) == 0 ? u"\\\\" : u"\\";
    s.path += kKeyNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeyNames) - 1)];
  }
  const int shape = in.ConsumeIntegralInRange<int>(0, 15);
  // Skipped for an empty path, where the backslash would be a leading one and turn a valid path
  // into a refused one.
  if (shape == 0 && !s.path.empty()) s.path += u"\\";
  if (shape == 1) s.path = u"\\" + s.path;
  s.validPath = fuzz::splitModelPath(s.path, &s.parts);
  s.name = kValueNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kValueNames) - 1)];
  return s;
}

Bytes drawData(FuzzedDataProvider& in) {
  const int kind = in.ConsumeIntegralInRange<int>(0, 15);
  if (kind == 0) return Bytes(in.ConsumeIntegralInRange<std::size_t>(4000, 70000), 0x5A);
  // ConsumeBytes returns fewer bytes when the input runs short, so callers take the length from
  // the result.
  return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 24));
}

struct Live {
  Handle handle;
  // Never goes back to false: creating the path again makes a new key, and the old handle stays
  // stale.
  bool stale = false;
};

// A key of the live handle's view is still the one it opened while its path exists and
// nothing deleted it since.
void markStale(World& w, Live& live) {
  // Has to run straight after each deletion. A later step may create Live again, and the lookup
  // would then find the new key and miss that the old one went.
  if (fuzz::findPath(w.user.get(), {u"Live"}) == nullptr) live.stale = true;
}

void runStep(FuzzedDataProvider& in, World& w, Live& live) {
  const int op = in.ConsumeIntegralInRange<int>(0, 9);
  Step s = drawStep(in);
  switch (op) {
    case 0:
    case 1: {  // create and set
      const std::uint32_t type = kTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
      const Bytes data = drawData(in);
      Handle h;
      const std::int32_t rc = RegCreateKeyExW(s.root, s.path.c_str(), kOptionNonVolatile,
                                              kKeySetValue | kKeyQueryValue, h.out());
      if (!s.validPath) {
        FUZZ_CHECK(rc == kErrorBadPathname);
        break;
      }
      FUZZ_CHECK(rc == kSuccess);
      ModelView v = modelCreate(w, s.root, s.parts);
      FUZZ_CHECK(RegSetValueExW(h.get(), s.name.c_str(), type, data.data(),
                                static_cast<std::uint32_t>(data.size())) == kSuccess);
      writeTarget(w, s.parts, v)->setValue(s.name, type, data);
      break;
    }
    case 2: {  // read
      Handle h;
      const std::int32_t rc = RegOpenKeyExW(s.root, s.path.c_str(), 0, kKeyRead, h.out());
      ModelView v = modelView(w, s.root, s.parts);
      // An empty path opens even when classes has no copy in either hive; every value read through
      // it is then expected to be missing.
      if (!s.validPath || (!s.parts.empty() && !v.found())) {
        FUZZ_CHECK(rc != kSuccess && h.get() == Key::none);
        break;
      }
      FUZZ_CHECK(rc == kSuccess);
      checkValue(h.get(), s.name, modelQuery(v, s.name));
      break;
    }
    case 3: {  // delete a value
      Handle h;
      if (RegOpenKeyExW(s.root, s.path.c_str(), 0, kKeySetValue, h.out()) != kSuccess) {
        FUZZ_CHECK(!s.validPath || (!s.parts.empty() && !modelView(w, s.root, s.parts).found()));
        break;
      }
      ModelView v = modelView(w, s.root, s.parts);
      // One delete removes one copy. If both hives hold the value, the user's goes first and the
      // machine's shows through afterwards.
      ModelKey* holder = v.user != nullptr && v.user->value(s.name) ? v.user : v.machine;
      const bool present = holder != nullptr && holder->value(s.name) != nullptr;
      const std::int32_t rc = RegDeleteValueW(h.get(), s.name.c_str());
      FUZZ_CHECK(rc == (present ? kSuccess : kErrorFileNotFound));
      if (present) holder->removeValue(s.name);
      break;
    }
    case 4: {  // delete a tree
      const std::int32_t rc = RegDeleteTreeW(s.root, s.path.c_str());
      if (!s.validPath) {
        FUZZ_CHECK(rc == kErrorBadPathname);
        break;
      }
      const bool found = s.parts.empty() || modelView(w, s.root, s.parts).found();
      FUZZ_CHECK(rc == (found ? kSuccess : kErrorFileNotFound));
      if (found) modelDeleteTree(w, s.root, s.parts);
      markStale(w, live);
      break;
    }
    case 5: {  // list
      Handle h;
      if (RegOpenKeyExW(s.root, s.path.c_str(), 0, kKeyRead, h.out()) != kSuccess) {
        FUZZ_CHECK(!s.validPath || (!s.parts.empty() && !modelView(w, s.root, s.parts).found()));
        break;
      }
      checkListing(h.get(), modelView(w, s.root, s.parts));
      break;
    }
    case 6: {  // through the live handle
      const Bytes data = drawData(in);
      const std::int32_t rc = RegSetValueExW(live.handle.get(), s.name.c_str(), kRegBinary,
                                             data.data(), static_cast<std::uint32_t>(data.size()));
      if (live.stale) {
        FUZZ_CHECK(rc != kSuccess);
        // A stale handle may either fail this query or report an empty key; both are accepted, but
        // leftover contents are not.
        std::uint32_t keys = 0, values = 0;
        if (RegQueryInfoKeyW(live.handle.get(), &keys, &values) == kSuccess) {
          FUZZ_CHECK(keys == 0 && values == 0);
        }
        break;
      }
      FUZZ_CHECK(rc == kSuccess);
      ModelKey* key = fuzz::findPath(w.user.get(), {u"Live"});
      key->setValue(s.name, kRegBinary, data);
      ModelView v;
      v.user = key;
      checkListing(live.handle.get(), v);
      break;
    }
    case 7: {  // a batch of writes, committed or dropped
      // The batch is modelled on a copy, so a dropped one leaves w untouched and later steps
      // expose any write that leaked into the store.
      World staged = w.copy();
      const bool commit = in.ConsumeBool();
      const int writes = in.ConsumeIntegralInRange<int>(1, 4);
      {
        // The inner block ends the batch before the next step; each Handle inside the loop closes
        // earlier still.
        StoreBatch batch;
        for (int i = 0; i < writes; ++i) {
          Step b = drawStep(in);
          // Skipped writes can leave the batch empty, and its commit must still succeed.
          if (!b.validPath) continue;
          Handle h;
          FUZZ_CHECK(RegCreateKeyExW(b.root, b.path.c_str(), 0, kKeySetValue, h.out()) == kSuccess);
          ModelView v = modelCreate(staged, b.root, b.parts);
          const Bytes data = drawData(in);
          FUZZ_CHECK(RegSetValueExW(h.get(), b.name.c_str(), kRegBinary, data.data(),
                                    static_cast<std::uint32_t>(data.size())) == kSuccess);
          writeTarget(staged, b.parts, v)->setValue(b.name, kRegBinary, data);
        }
        if (commit) FUZZ_CHECK(batch.commit());
      }
      if (commit) w = std::move(staged);
      break;
    }
    default: {  // the whole of one root, read back in full
      Handle h;
      FUZZ_CHECK(RegOpenKeyExW(s.root, nullptr, 0, kKeyRead, h.out()) == kSuccess);
      checkListing(h.get(), modelView(w, s.root, {}));
      break;
    }
  }
}

std::string g_base;

void removeTree(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string templ = std::string(shm) + "/registry-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so g_base is assigned only afterwards.
  FUZZ_CHECK(mkdtemp(&templ[0]) != nullptr);
  g_base = templ;
  std::atexit([] { removeTree(g_base); });
  // Set once: each setenv with a new value keeps the old string, which leak checks see.
  setenv("REGISTRY_STORE", (g_base + "/store").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    // This block closes the live handle before the store is shut down below.
    FuzzedDataProvider in(data, size);
    World w;
    Live live;
    // Opened in the store and mirrored in the model before any step, so both start from the same
    // single key.
    FUZZ_CHECK(RegCreateKeyExW(kCurrentUser, u"Live", 0, kKeyAllAccess, live.handle.out()) ==
               kSuccess);
    fuzz::makePath(w.user.get(), {u"Live"});
    for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) runStep(in, w, live);
  }
  // Shut down first, then delete the files, so the next input starts from an empty store.
  store::shutdown();
  removeTree(g_base + "/store");
  return 0;
}
