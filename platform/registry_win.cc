// The services on Windows: each passes its arguments straight to advapi32 or
// kernel32 and returns what the system returns.
#include <windows.h>

#include "platform/registry_services.h"

// The pointer casts in wide() depend on this: with a wider wchar_t the system would step through
// the text at the wrong stride.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

namespace platform {
namespace {

// The system's predefined handles are 32-bit values sign-extended to pointer
// width; our Key constants are zero-extended, so the three roots are mapped.
HKEY toHkey(Key key) {
  // On 64-bit Windows kCurrentUser is 0x0000000080000001, while HKEY_CURRENT_USER is
  // 0xFFFFFFFF80000001. A plain cast would therefore not produce the system's handle.
  if (key == kClassesRoot) return HKEY_CLASSES_ROOT;
  if (key == kCurrentUser) return HKEY_CURRENT_USER;
  if (key == kLocalMachine) return HKEY_LOCAL_MACHINE;
  // Handles from an earlier open or create call are passed back with their bits unchanged.
  return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(key));
}

// Needs no mapping for the roots: a sign-extended handle stored in a Key goes back through the
// final cast in toHkey with the same value.
Key toKey(HKEY key) { return static_cast<Key>(reinterpret_cast<std::uintptr_t>(key)); }

// Changes only the pointer type. The text is neither copied nor converted, and a null pointer
// stays null.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// DWORD is unsigned long, 32 bits on Windows; the casts only change the spelling.
DWORD* dword(std::uint32_t* value) { return reinterpret_cast<DWORD*>(value); }

// Gives the call a real HKEY to write into and copies what it wrote back into the caller's Key.
class HkeyOut {
 public:
  // Keeps the caller's pointer, so the Key it points to must outlive this object.
  explicit HkeyOut(Key* result) : result_(result) {}
  // The copy happens on failure as well. If the system wrote no handle, the caller's Key becomes
  // Key::none, which OpenKey::isOpen reports as not open.
  ~HkeyOut() {
    if (result_) *result_ = toKey(handle_);
  }
  HkeyOut(const HkeyOut&) = delete;
  HkeyOut& operator=(const HkeyOut&) = delete;
  // A null result pointer is passed on as null, leaving the system to judge it, instead of being
  // hidden behind a local handle.
  HKEY* get() { return result_ ? &handle_ : nullptr; }

 private:
  Key* result_;
  HKEY handle_ = nullptr;
};

}  // namespace

// Makes openForQuery try a second time with kKeyWow64_64Key after a failed first open.
bool hasRegistryViews() { return true; }

std::int32_t RegOpenKeyExW(Key root, const char16_t* subkey, std::uint32_t options,
                           std::uint32_t access, Key* result) {
  // The return value is computed before out is destroyed, so its destructor copies the handle
  // after the system call has filled it in. The other functions that return a key rely on the same
  // order.
  HkeyOut out(result);
  // The leading :: selects the system's function. Without it the name would find this namespace's
  // own function first.
  return ::RegOpenKeyExW(toHkey(root), wide(subkey), options, access, out.get());
}

std::int32_t RegCreateKeyExW(Key root, const char16_t* subkey, std::uint32_t options,
                             std::uint32_t access, Key* result) {
  HkeyOut out(result);
  // The fixed arguments are the reserved zero, no class name, default security with a handle that
  // is not inherited, and no report of whether the key was created or already existed.
  return ::RegCreateKeyExW(toHkey(root), wide(subkey), 0, nullptr, options, access, nullptr,
                           out.get(), nullptr);
}

std::int32_t RegQueryValueExW(Key key, const char16_t* name, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* size) {
  // The null after the name is a reserved parameter. size is read as the capacity of data and
  // overwritten with the value's length.
  return ::RegQueryValueExW(toHkey(key), wide(name), nullptr, dword(type), data, dword(size));
}

std::int32_t RegSetValueExW(Key key, const char16_t* name, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t size) {
  return ::RegSetValueExW(toHkey(key), wide(name), 0, type, data, size);
}

std::int32_t RegCloseKey(Key key) { return ::RegCloseKey(toHkey(key)); }

std::int32_t RegOpenKeyExA(Key root, const char* subkey, std::uint32_t options,
                           std::uint32_t access, Key* result) {
  HkeyOut out(result);
  return ::RegOpenKeyExA(toHkey(root), subkey, options, access, out.get());
}

std::int32_t RegQueryInfoKeyA(Key key, std::uint32_t* subKeys, std::uint32_t* values) {
  // Only the two counts are requested. The nulls decline the class name, the longest name and data
  // lengths, the security descriptor size and the last write time.
  return ::RegQueryInfoKeyA(toHkey(key), nullptr, nullptr, nullptr, dword(subKeys), nullptr,
                            nullptr, dword(values), nullptr, nullptr, nullptr, nullptr);
}

std::int32_t RegEnumValueA(Key key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                           std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  // nameLength and size are both input and output: capacities going in, actual lengths coming
  // back. The null between them and type is reserved.
  return ::RegEnumValueA(toHkey(key), index, name, dword(nameLength), nullptr, dword(type), data,
                         dword(size));
}

std::int32_t RegQueryInfoKeyW(Key key, std::uint32_t* subKeys, std::uint32_t* values) {
  return ::RegQueryInfoKeyW(toHkey(key), nullptr, nullptr, nullptr, dword(subKeys), nullptr,
                            nullptr, dword(values), nullptr, nullptr, nullptr, nullptr);
}

std::int32_t RegEnumKeyExW(Key key, std::uint32_t index, char16_t* name,
                           std::uint32_t* nameLength) {
  // The trailing nulls are the reserved parameter, the class name with its length, and the last
  // write time.
  return ::RegEnumKeyExW(toHkey(key), index, wide(name), dword(nameLength), nullptr, nullptr,
                         nullptr, nullptr);
}

std::int32_t RegEnumValueW(Key key, std::uint32_t index, char16_t* name,
                           std::uint32_t* nameLength, std::uint32_t* type, std::uint8_t* data,
                           std::uint32_t* size) {
  return ::RegEnumValueW(toHkey(key), index, wide(name), dword(nameLength), nullptr, dword(type),
                         data, dword(size));
}

std::int32_t RegDeleteValueW(Key key, const char16_t* name) {
  return ::RegDeleteValueW(toHkey(key), wide(name));
}

std::int32_t RegDeleteTreeW(Key key, const char16_t* subkey) {
  return ::RegDeleteTreeW(toHkey(key), wide(subkey));
}

std::uint32_t ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination,
                                        std::uint32_t capacity) {
  // The result may exceed capacity when the buffer is too small, so callers have to compare the
  // two, as assignExpanded does.
  return ::ExpandEnvironmentStringsW(wide(source), wide(destination), capacity);
}

std::int32_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* source,
                                 std::int32_t sourceBytes, char16_t* destination,
                                 std::int32_t capacity) {
  return ::MultiByteToWideChar(codePage, flags, source, sourceBytes, wide(destination), capacity);
}

std::int32_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                 const char16_t* source, std::int32_t sourceUnits,
                                 char* destination, std::int32_t capacity) {
  // The two nulls are the default character and the flag for its use. The system requires both to
  // be null when the code page is UTF-8.
  return ::WideCharToMultiByte(codePage, flags, wide(source), sourceUnits, destination, capacity,
                               nullptr, nullptr);
}

}  // namespace platform
