/*
 * Walks a registry tree depth first and hands it to a callback as lines of text. dumpTree opens
 * the top key, and dumpKey writes that key's line, then its values, then calls itself for its
 * subkeys, all in enumeration order with no sorting. A failure below the top becomes a line of its
 * own and the walk goes on with what is left, so only a top that cannot be opened gives false.
 */
#include "test/conformance/registry_dump.h"

#include <cstdint>
#include <vector>

#include "operations/open_key.h"
#include "test/conformance/result_format.h"

namespace {

using namespace platform;

// The documented limits: names of 255 (keys) and 16383 (values) characters.
constexpr std::uint32_t kKeyNameUnits = 256;
constexpr std::uint32_t kValueNameUnits = 16384;
constexpr std::uint32_t kDataBytes = 1 << 20;

void dumpKey(Key key, const std::u16string& relative,
             const std::function<void(const std::string&)>& emit) {
  emit("key " + quoted(relative));
  std::uint32_t subKeys = 0;
  std::uint32_t values = 0;
  if (RegQueryInfoKeyW(key, &subKeys, &values) != kSuccess) {
    emit("info-failed " + quoted(relative));
    return;
  }
  // Both loops use this name buffer, so it has the larger size. Each level of the recursion holds
  // its own two buffers until its subtree is done.
  std::vector<char16_t> name(kValueNameUnits);
  std::vector<std::uint8_t> data(kDataBytes);
  for (std::uint32_t i = 0; i < values; ++i) {
    // The call replaces the capacity with the length it found, so it is set again for each entry.
    std::uint32_t nameLength = kValueNameUnits;
    std::uint32_t type = 0;
    std::uint32_t size = kDataBytes;
    const std::int32_t result =
        RegEnumValueW(key, i, name.data(), &nameLength, &type, data.data(), &size);
    if (result != kSuccess) {
      emit("value-failed " + quoted(relative) + " " + std::to_string(i) + " " +
           std::to_string(result));
      continue;
    }
    emit("value " + quoted(relative) + " " + quoted(std::u16string(name.data(), nameLength)) +
         " " + std::to_string(type) + " " + bytesHex(data.data(), size));
  }
  for (std::uint32_t i = 0; i < subKeys; ++i) {
    std::uint32_t nameLength = kKeyNameUnits;
    if (RegEnumKeyExW(key, i, name.data(), &nameLength) != kSuccess) {
      emit("subkey-failed " + quoted(relative) + " " + std::to_string(i));
      continue;
    }
    const std::u16string child(name.data(), nameLength);
    OpenKey childKey;
    if (RegOpenKeyExW(key, child.c_str(), 0, kKeyRead, childKey.out()) != kSuccess) {
      emit("open-failed " + quoted(relative.empty() ? child : relative + u"\\" + child));
      continue;
    }
    // The top's path is empty and gets no separator: child A is "A", and B below it is "A\B".
    dumpKey(childKey.get(), relative.empty() ? child : relative + u"\\" + child, emit);
  }
}

}  // namespace

bool dumpTree(Key root, const std::u16string& subkey,
              const std::function<void(const std::string&)>& emit) {
  OpenKey top;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, kKeyRead, top.out()) != kSuccess) return false;
  dumpKey(top.get(), u"", emit);
  return true;
}
