// The registry services on our own store, for systems without advapi32.
//
// Through HKEY_CLASSES_ROOT a key is the merge of HKCU\Software\Classes and
// HKLM\Software\Classes: it opens when either copy exists; values are read from the
// user copy first; a value is written to the user copy when the key exists there,
// else to the machine copy; a key that exists in neither is created in the machine
// copy. Enumeration is merged too: subkeys are the union of both copies in name
// order, values are the user copy's followed by the machine copy's that no user value
// of the same name hides. Deleting a tree removes it from both copies.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "platform/registry_services.h"
#include "store/handles.h"
#include "store/names.h"
#include "store/state.h"

namespace platform {
namespace {

using store::Hive;
using store::KeyCopy;
using store::CallKey;
using store::ResolvedKey;

constexpr std::uint32_t kDelete = 0x00010000;
constexpr std::size_t kMaxValueName = 16383;  // characters, as on Windows
constexpr std::int32_t kErrorNoSystemResources = 1450;

using store::Status;

// The one place the store's statuses become the codes the services return.
std::int32_t win32(Status status) {
  switch (status) {
    case Status::ok: return kSuccess;
    case Status::notFound: return kErrorFileNotFound;
    case Status::refused: return kErrorAccessDenied;
    case Status::keyDeleted: return kErrorKeyDeleted;
    case Status::badPath: return kErrorBadPathname;
    case Status::invalidHandle: return kErrorInvalidHandle;
  }
  return kErrorAccessDenied;
}

std::size_t length(const char16_t* s) {
  std::size_t n = 0;
  while (s != nullptr && s[n] != 0) ++n;
  return n;
}

// Makes the machine copy of a classes key, with Software\Classes and all above it.
std::int32_t makeMachineCopy(ResolvedKey& v) {
  KeyCopy& m = v.machine();
  store::Parts full = store::classesPath().parts();
  full.insert(full.end(), v.path.begin(), v.path.end());
  return win32(m.hive->write([&] {
    std::int64_t id;
    if (!store::makePath(m.hive, Hive::kRootId, full, &id)) return Status::refused;
    m.id = id;
    return Status::ok;
  }));
}

std::int32_t makeKey(ResolvedKey& parent, const store::Parts& parts, ResolvedKey* v) {
  if (v->classes) return makeMachineCopy(*v);
  for (int i = 0; i < 2; ++i) {
    KeyCopy& from = parent.copies[i];
    if (from.hive == nullptr) continue;
    return win32(from.hive->write([&] {
      std::int64_t id;
      if (!from.hive->exists(from.id)) return Status::keyDeleted;
      if (!store::makePath(from.hive, from.id, parts, &id)) return Status::refused;
      v->copies[i].id = id;
      return Status::ok;
    }));
  }
  return kErrorInvalidHandle;
}

std::int32_t openKey(Key root, const char16_t* subkey, std::uint32_t access, Key* result,
                     bool create) {
  if (result == nullptr) return kErrorInvalidParameter;
  *result = Key::none;
  store::Call call;
  store::SplitPath& path = store::state().path;
  if (Status split = path.split(subkey); split != Status::ok) return win32(split);
  const store::Parts& parts = path.parts();
  CallKey t(root);
  if (t.status() != Status::ok) return win32(t.status());
  ResolvedKey v = store::descend(t.key(), path);
  const bool missing = !parts.empty() && !store::found(v);
  if (missing && !create) return kErrorFileNotFound;
  store::keepPath(t.key(), parts, &v);
  if (missing) {
    if (!t.predefined() && !t.allows(kKeyCreateSubKey)) return kErrorAccessDenied;
    if (v.depth > store::kMaxDepth) return kErrorInvalidParameter;
    if (std::int32_t rc = makeKey(t.key(), parts, &v)) return rc;
  }
  *result = store::addHandle(v, access);
  return *result != Key::none ? kSuccess : kErrorNoSystemResources;
}

// Hands stored data to a caller's buffer the Windows way.
std::int32_t copyOut(std::uint32_t storedType, const std::uint8_t* bytes, std::size_t count,
                     std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  if (type != nullptr) *type = storedType;
  if (size == nullptr) return kSuccess;
  std::uint32_t needed = static_cast<std::uint32_t>(count);
  std::uint32_t capacity = *size;
  *size = needed;
  if (data == nullptr) return kSuccess;
  if (capacity < needed) return kErrorMoreData;
  if (needed != 0) std::memcpy(data, bytes, needed);
  return kSuccess;
}

// The most of a value's data a call reads: what the caller's buffer takes (nothing when
// it asks for the size alone), so that a huge value costs no more than the buffer.
std::size_t mostFor(const std::uint8_t* data, const std::uint32_t* size) {
  return data != nullptr && size != nullptr ? *size : 0;
}

// Hands the value number index of the key, in enumeration order, to use.
std::int32_t enumValue(Key key, std::uint32_t index, std::size_t most, const Hive::ValueCallback& use) {
  CallKey t(key);
  if (t.status() != Status::ok) return win32(t.status());
  if (!t.allows(kKeyQueryValue)) return kErrorAccessDenied;
  std::shared_ptr<const std::vector<store::ListedValue>> values = store::valueList(t, most);
  if (index >= values->size()) return kErrorNoMoreItems;
  const store::ListedValue& v = (*values)[index];
  if (!v.read && v.size <= most) {
    KeyCopy& s = t.key().copies[static_cast<int>(v.hive)];
    return s.hive->valueById(v.id, most, use) ? kSuccess : kErrorNoMoreItems;
  }
  use(Hive::ValueBytes{reinterpret_cast<const std::uint8_t*>(v.name.data()), v.name.size(), v.type,
                       v.read ? reinterpret_cast<const std::uint8_t*>(v.data.data()) : nullptr, v.size});
  return kSuccess;
}

bool isText(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// UTF-16 units as UTF-8 into out, which holds capacity bytes; the bytes needed, or
// -1 when the units are not empty and do not fit (out is then left undefined).
std::int64_t utf8Into(const std::u16string& units, char* out, std::uint32_t capacity) {
  if (units.empty()) return 0;
  auto count = static_cast<std::int32_t>(units.size());
  auto room = static_cast<std::int32_t>(capacity > INT32_MAX ? INT32_MAX : capacity);
  if (out != nullptr && room > 0) {
    std::int32_t written = WideCharToMultiByte(kCodePageUtf8, 0, units.data(), count, out, room);
    if (written > 0) return written;
  }
  return -1;
}

std::uint32_t utf8Size(const std::u16string& units) {
  if (units.empty()) return 0;
  return static_cast<std::uint32_t>(WideCharToMultiByte(
      kCodePageUtf8, 0, units.data(), static_cast<std::int32_t>(units.size()), nullptr, 0));
}

}  // namespace

// Every key has one copy here, whatever view a caller asks for.
bool hasRegistryViews() { return false; }

std::int32_t RegOpenKeyExW(Key root, const char16_t* subkey, std::uint32_t /*options*/,
                           std::uint32_t access, Key* result) {
  return openKey(root, subkey, access, result, false);
}

std::int32_t RegCreateKeyExW(Key root, const char16_t* subkey, std::uint32_t /*options*/,
                             std::uint32_t access, Key* result) {
  return openKey(root, subkey, access, result, true);
}

std::int32_t RegOpenKeyExA(Key root, const char* subkey, std::uint32_t options,
                           std::uint32_t access, Key* result) {
  const std::u16string wide = subkey != nullptr ? toWide(subkey, std::strlen(subkey)) : std::u16string();
  return RegOpenKeyExW(root, subkey != nullptr ? wide.c_str() : nullptr, options, access, result);
}

std::int32_t RegCloseKey(Key key) {
  if (key == kCurrentUser || key == kLocalMachine || key == kClassesRoot) return kSuccess;
  store::Call call;
  return store::closeHandle(key) ? kSuccess : kErrorInvalidHandle;
}

std::int32_t RegQueryValueExW(Key key, const char16_t* name, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* size) {
  if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
  store::Call call;
  CallKey t(key);
  if (t.status() != Status::ok) return win32(t.status());
  if (!t.allows(kKeyQueryValue)) return kErrorAccessDenied;
  std::u16string_view wanted(name != nullptr ? name : u"", length(name));
  std::int32_t rc = kErrorFileNotFound;
  auto use = [&](const Hive::ValueBytes& v) { rc = copyOut(v.type, v.data, v.size, type, data, size); };
  for (KeyCopy& s : t.key().copies) {  // the user copy first
    if (s.hive != nullptr && s.id != 0 && s.hive->value(s.id, wanted, mostFor(data, size), use)) break;
  }
  return rc;
}

std::int32_t RegSetValueExW(Key key, const char16_t* name, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t size) {
  if ((data == nullptr && size != 0) || length(name) > kMaxValueName) return kErrorInvalidParameter;
  store::Call call;
  CallKey t(key);
  if (t.status() != Status::ok) return win32(t.status());
  if (!t.allows(kKeySetValue)) return kErrorAccessDenied;
  ResolvedKey& v = t.key();
  std::string stored = store::nameBytes(name, length(name));
  bool toUser = v.user().hive != nullptr && (!v.classes || v.user().id != 0);
  KeyCopy& s = toUser ? v.user() : v.machine();
  if (v.classes && s.id == 0) {
    if (std::int32_t rc = makeMachineCopy(v)) return rc;
  }
  return win32(s.hive->writeValue(s.id, std::u16string_view(name != nullptr ? name : u"", length(name)), stored,
                                 type, data, size));
}

std::int32_t RegQueryInfoKeyW(Key key, std::uint32_t* subKeys, std::uint32_t* values) {
  store::Call call;
  CallKey t(key);
  if (t.status() != Status::ok) return win32(t.status());
  if (!t.allows(kKeyQueryValue)) return kErrorAccessDenied;
  ResolvedKey& v = t.key();
  // The values are counted from their listing, which the enumeration that usually
  // follows reads again from the handle; subkeys only when asked for.
  std::uint32_t keys = 0;
  std::uint32_t vals = values != nullptr ? static_cast<std::uint32_t>(store::valueList(t, 0)->size()) : 0;
  if (subKeys != nullptr && v.classes) {
    std::vector<std::u16string> names;
    keys = static_cast<std::uint32_t>(store::subkeyNames(t, &names).size());
  } else if (subKeys != nullptr) {
    for (KeyCopy& s : v.copies) {
      if (s.hive != nullptr && s.id != 0) keys += s.hive->countChildren(s.id);
    }
  }
  if (subKeys != nullptr) *subKeys = keys;
  if (values != nullptr) *values = vals;
  return kSuccess;
}

std::int32_t RegQueryInfoKeyA(Key key, std::uint32_t* subKeys, std::uint32_t* values) {
  return RegQueryInfoKeyW(key, subKeys, values);
}

std::int32_t RegEnumKeyExW(Key key, std::uint32_t index, char16_t* name,
                           std::uint32_t* nameLength) {
  if (name == nullptr || nameLength == nullptr) return kErrorInvalidParameter;
  store::Call call;
  CallKey t(key);
  if (t.status() != Status::ok) return win32(t.status());
  if (!t.allows(kKeyEnumerateSubKeys)) return kErrorAccessDenied;
  std::vector<std::u16string> scratch;
  const std::vector<std::u16string>& names = store::subkeyNames(t, &scratch);
  if (index >= names.size()) return kErrorNoMoreItems;
  const std::u16string& n = names[index];
  if (n.size() + 1 > *nameLength) return kErrorMoreData;
  std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(char16_t));
  *nameLength = static_cast<std::uint32_t>(n.size());
  return kSuccess;
}

std::int32_t RegEnumValueW(Key key, std::uint32_t index, char16_t* name,
                           std::uint32_t* nameLength, std::uint32_t* type, std::uint8_t* data,
                           std::uint32_t* size) {
  if (name == nullptr || nameLength == nullptr || (data != nullptr && size == nullptr)) {
    return kErrorInvalidParameter;
  }
  store::Call call;
  std::int32_t rc = kSuccess;
  std::int32_t found = enumValue(key, index, mostFor(data, size), [&](const Hive::ValueBytes& v) {
    std::u16string& n = store::state().units;
    store::unitsFromBytes(v.name, v.nameSize, true, &n);
    if (n.size() + 1 > *nameLength) {
      rc = kErrorMoreData;
      return;
    }
    std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(char16_t));
    *nameLength = static_cast<std::uint32_t>(n.size());
    rc = copyOut(v.type, v.data, v.size, type, data, size);
  });
  return found != kSuccess ? found : rc;
}

// Names and string data come back as UTF-8, the narrow text of these systems.
std::int32_t RegEnumValueA(Key key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                           std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  if (name == nullptr || nameLength == nullptr || (data != nullptr && size == nullptr)) {
    return kErrorInvalidParameter;
  }
  store::Call call;
  std::int32_t rc = kSuccess;
  // Text comes back as UTF-8, at least a byte for each UTF-16 unit of two.
  std::int32_t found = enumValue(key, index, 2 * mostFor(data, size), [&](const Hive::ValueBytes& v) {
    std::u16string& units = store::state().units;
    store::unitsFromBytes(v.name, v.nameSize, true, &units);
    std::int64_t n = *nameLength == 0 ? -1 : utf8Into(units, name, *nameLength - 1);  // and a terminator
    if (n < 0) {
      rc = kErrorMoreData;
      return;
    }
    name[n] = '\0';
    *nameLength = static_cast<std::uint32_t>(n);
    if (!isText(v.type)) {
      rc = copyOut(v.type, v.data, v.size, type, data, size);
      return;
    }
    if (type != nullptr) *type = v.type;
    if (size == nullptr) return;
    if (v.data == nullptr) {  // not read: as much as its units could take
      *size = static_cast<std::uint32_t>(std::min<std::size_t>(v.size / 2 * 3, UINT32_MAX));
      if (data != nullptr) rc = kErrorMoreData;
      return;
    }
    store::unitsFromBytes(v.data, v.size, false, &units);
    std::int64_t written = utf8Into(units, reinterpret_cast<char*>(data), *size);
    if (written >= 0) {
      *size = static_cast<std::uint32_t>(written);
      return;
    }
    *size = utf8Size(units);
    if (data != nullptr) rc = kErrorMoreData;
  });
  return found != kSuccess ? found : rc;
}

std::int32_t RegDeleteValueW(Key key, const char16_t* name) {
  store::Call call;
  CallKey t(key);
  if (t.status() != Status::ok) return win32(t.status());
  if (!t.allows(kKeySetValue)) return kErrorAccessDenied;
  std::u16string_view wanted(name != nullptr ? name : u"", length(name));
  for (KeyCopy& s : t.key().copies) {  // where a read would find it
    if (s.hive == nullptr || s.id == 0 || !s.hive->value(s.id, wanted, 0, [](const Hive::ValueBytes&) {})) {
      continue;
    }
    return win32(s.hive->write([&] {
      bool deleted = false;
      const std::string folded = store::foldedBytes(wanted.data(), wanted.size(), s.hive->fold());
      if (!s.hive->deleteValue(s.id, folded, &deleted)) return Status::refused;
      return deleted ? Status::ok : Status::notFound;
    }));
  }
  return kErrorFileNotFound;
}

std::int32_t RegDeleteTreeW(Key key, const char16_t* subkey) {
  store::Call call;
  store::SplitPath path;
  if (Status split = path.split(subkey); split != Status::ok) return win32(split);
  const store::Parts& parts = path.parts();
  CallKey t(key);
  if (t.status() != Status::ok) return win32(t.status());
  if (parts.empty() && !t.allows(kDelete | kKeyEnumerateSubKeys | kKeyQueryValue)) {
    return kErrorAccessDenied;
  }
  ResolvedKey v = store::descend(t.key(), path);
  if (!parts.empty() && !store::found(v)) return kErrorFileNotFound;
  // Levels in the hive: a classes view's keys are below Software\Classes, and a key made
  // 512 levels below HKEY_CLASSES_ROOT is that much deeper in its hive.
  const std::size_t classes = store::classesPath().parts().size();
  const std::size_t depth = v.depth + (v.classes ? classes : 0);
  const std::size_t maxLevels = store::kMaxDepth + classes - std::min(depth, store::kMaxDepth + classes);
  for (int i = 1; i >= 0; --i) {  // the machine copy first: it is the one more often refused
    KeyCopy& s = v.copies[i];
    if (s.hive == nullptr || s.id == 0) continue;
    if (parts.empty() && s.hive->countChildren(s.id) == 0 && s.hive->countValues(s.id) == 0) {
      continue;  // nothing to remove, so nothing to write
    }
    Status rc = s.hive->write([&] {
      return s.hive->deleteTree(s.id, parts.empty(), maxLevels) ? Status::ok : Status::refused;
    });
    if (rc != Status::ok) return win32(rc);
  }
  return kSuccess;
}

}  // namespace platform
