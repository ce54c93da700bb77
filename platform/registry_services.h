// The registry and text services the add-on is built on. On Windows they pass
// straight through to advapi32 and kernel32; elsewhere they run on our own store.
// The signatures mirror the Windows calls, in our own fixed-width types, so the
// operations read the same on every system. Codes are Windows error codes.
#pragma once

#include <cstdint>

namespace platform {

// An open key or a predefined root. Opaque: only the services look inside.
enum class Key : std::uintptr_t { none = 0 };

constexpr Key kClassesRoot = static_cast<Key>(0x80000000u);
constexpr Key kCurrentUser = static_cast<Key>(0x80000001u);
constexpr Key kLocalMachine = static_cast<Key>(0x80000002u);

// Results.
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kErrorFileNotFound = 2;
constexpr std::int32_t kErrorAccessDenied = 5;
constexpr std::int32_t kErrorInvalidHandle = 6;
constexpr std::int32_t kErrorInvalidParameter = 87;
constexpr std::int32_t kErrorBadPathname = 161;
constexpr std::int32_t kErrorMoreData = 234;
constexpr std::int32_t kErrorNoMoreItems = 259;
constexpr std::int32_t kErrorKeyDeleted = 1018;

// Access rights and options.
constexpr std::uint32_t kKeyQueryValue = 0x0001;
constexpr std::uint32_t kKeySetValue = 0x0002;
constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
constexpr std::uint32_t kKeyWow64_64Key = 0x0100;
constexpr std::uint32_t kKeyRead = 0x20019;
constexpr std::uint32_t kKeyAllAccess = 0xF003F;
constexpr std::uint32_t kOptionNonVolatile = 0;

// Value types.
constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegDwordBigEndian = 5;
constexpr std::uint32_t kRegLink = 6;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kRegQword = 11;

constexpr std::uint32_t kCodePageUtf8 = 65001;

// Bracket one call of the add-on (RegistryCall below). Between them, our store's
// services look once, at the first of them, at whether its location or its files
// changed, and the store's lock is taken once; outside, each service call does both.
// Windows' services have nothing to share.
void beginRegistryCall();
void endRegistryCall();

class RegistryCall {
 public:
  RegistryCall() { beginRegistryCall(); }
  ~RegistryCall() { endRegistryCall(); }
  RegistryCall(const RegistryCall&) = delete;
  RegistryCall& operator=(const RegistryCall&) = delete;
};

// Whether the registry keeps 32- and 64-bit views apart. Where it does not,
// KEY_WOW64_64KEY opens the very key the call without it opened.
bool hasRegistryViews();

// Null-terminated names; a null or empty value name is the key's unnamed value.
// Sizes are in bytes, name capacities and lengths in characters, as on Windows.
std::int32_t RegOpenKeyExW(Key root, const char16_t* subkey, std::uint32_t options,
                           std::uint32_t access, Key* result);
std::int32_t RegCreateKeyExW(Key root, const char16_t* subkey, std::uint32_t options,
                             std::uint32_t access, Key* result);
std::int32_t RegQueryValueExW(Key key, const char16_t* name, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* size);
std::int32_t RegSetValueExW(Key key, const char16_t* name, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t size);
std::int32_t RegCloseKey(Key key);

// Narrow-character forms: the system's ANSI code page on Windows, UTF-8 elsewhere.
std::int32_t RegOpenKeyExA(Key root, const char* subkey, std::uint32_t options,
                           std::uint32_t access, Key* result);
std::int32_t RegQueryInfoKeyA(Key key, std::uint32_t* subKeys, std::uint32_t* values);
std::int32_t RegEnumValueA(Key key, std::uint32_t index, char* name, std::uint32_t* nameLength,
                           std::uint32_t* type, std::uint8_t* data, std::uint32_t* size);

// Walking and removing, for the store's tool and the conformance driver.
std::int32_t RegQueryInfoKeyW(Key key, std::uint32_t* subKeys, std::uint32_t* values);
std::int32_t RegEnumKeyExW(Key key, std::uint32_t index, char16_t* name,
                           std::uint32_t* nameLength);
std::int32_t RegEnumValueW(Key key, std::uint32_t index, char16_t* name,
                           std::uint32_t* nameLength, std::uint32_t* type, std::uint8_t* data,
                           std::uint32_t* size);
std::int32_t RegDeleteValueW(Key key, const char16_t* name);
// Removes subkey with everything below it; a null subkey empties the key itself.
std::int32_t RegDeleteTreeW(Key key, const char16_t* subkey);

// Returns the characters the expansion needs, terminator included, or 0 on failure.
std::uint32_t ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination,
                                        std::uint32_t capacity);
// Return the units written, or needed when the capacity is 0; 0 on failure.
std::int32_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* source,
                                 std::int32_t sourceBytes, char16_t* destination,
                                 std::int32_t capacity);
std::int32_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                 const char16_t* source, std::int32_t sourceUnits,
                                 char* destination, std::int32_t capacity);

}  // namespace platform
