/*
 * Reads one registry value as a 32-bit number, with a fallback for lookups by path. lookupDword
 * lets splitRootPrefix decide between a single root and a search, and readDwordValue makes each
 * attempt with a key of its own. A missing key, a wrong type and a wrong length all count as a
 * miss, so the search moves on.
 */
#include "operations/dword_read.h"

#include "operations/open_key.h"
#include "operations/root_prefix.h"

bool readDwordValue(platform::Key root, const char16_t* subkey, const WideText& name,
                    std::uint32_t* value) {
  using namespace platform;
  std::uint8_t bytes[4] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof bytes;
  std::int32_t result;
  {
    OpenKey key;
    if (!openForQuery(root, subkey, &key)) return false;
    // size goes in as the capacity and comes back as the stored length, which is how shorter
    // values are told apart below.
    result = RegQueryValueExW(key.get(), name.c_str(), &type, bytes, &size);
  }
  if (result != kSuccess || (type != kRegBinary && type != kRegDword) || size != sizeof bytes)
    return false;
  *value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
  return true;
}

std::uint32_t lookupDword(const WideText& path, const WideText& name, std::uint32_t fallback) {
  const RootSplit split = splitRootPrefix(path);
  std::uint32_t value = 0;
  if (split.rooted) return readDwordValue(split.root, split.remainder, name, &value) ? value : fallback;
  for (platform::Key root : {platform::kCurrentUser, platform::kLocalMachine}) {
    if (readDwordValue(root, path.c_str(), name, &value)) return value;
  }
  return fallback;
}
