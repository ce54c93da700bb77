/*
 * Stores numbers and strings in the registry, creating the key when needed. The path functions
 * split off the root and go no further without one, the value functions turn their input into
 * bytes, and storeValue does the writing for both. Each write opens and closes its own key, and
 * any failure comes back as false.
 */
#include "operations/value_write.h"

#include "operations/open_key.h"
#include "operations/root_prefix.h"

namespace {

bool storeValue(platform::Key root, const char16_t* subkey, const WideText& name,
                std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
  using namespace platform;
  OpenKey key;
  // Asks only for the right to set values, which is all the next call needs.
  if (RegCreateKeyExW(root, subkey, kOptionNonVolatile, kKeySetValue, key.out()) != kSuccess)
    return false;
  return RegSetValueExW(key.get(), name.c_str(), type, data, size) == kSuccess;
}

}  // namespace

bool writeDwordValue(platform::Key root, const char16_t* subkey, const WideText& name,
                     std::uint32_t value) {
  // Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12, the
  // order readDwordValue puts together again.
  const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8),
                                 std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
  return storeValue(root, subkey, name, platform::kRegDword, bytes, sizeof bytes);
}

bool writeStringValue(platform::Key root, const char16_t* subkey, const WideText& name,
                      const WideText& text) {
  const WideText stored(text.c_str());  // up to the first null; c_str() adds the terminator
  // The size is in bytes and counts the terminator: "ab" takes (2 + 1) * 2 = 6.
  const auto size = static_cast<std::uint32_t>((stored.size() + 1) * sizeof(char16_t));
  return storeValue(root, subkey, name, platform::kRegSz,
                    reinterpret_cast<const std::uint8_t*>(stored.c_str()), size);
}

bool writeDwordAtPath(const WideText& path, const WideText& name, std::uint32_t value) {
  const RootSplit split = splitRootPrefix(path);
  return split.rooted && writeDwordValue(split.root, split.remainder, name, value);
}

bool writeStringAtPath(const WideText& path, const WideText& name, const WideText& text) {
  const RootSplit split = splitRootPrefix(path);
  return split.rooted && writeStringValue(split.root, split.remainder, name, text);
}
