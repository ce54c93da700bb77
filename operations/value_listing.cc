/*
 * Lists the values of one key under the current user's root by handing each to a sink. The path is
 * copied into a terminated buffer, the value count is read once and announced through reserve, and
 * the values are then enumerated by index. An entry that fails to read is skipped, so the sink may
 * get fewer values than announced.
 */
#include "operations/value_listing.h"

#include <cstring>

#include "operations/open_key.h"

namespace {

constexpr std::size_t kPathBytes = 260;
constexpr std::uint32_t kNameChars = 256;
constexpr std::uint32_t kDataBytes = 8192;

}  // namespace

bool listValues(const Utf8Text& path, ValueSink* sink) {
  const platform::RegistryCall call;
  using namespace platform;
  // A path that does not fit the path buffer is not looked up at all.
  if (path.size() >= kPathBytes) return false;
  char pathBuffer[kPathBytes];
  std::memcpy(pathBuffer, path.data(), path.size());
  pathBuffer[path.size()] = '\0';

  OpenKey key;
  if (RegOpenKeyExA(kCurrentUser, pathBuffer, 0, kKeyRead, key.out()) != kSuccess) return false;
  std::uint32_t valueCount = 0;
  if (RegQueryInfoKeyA(key.get(), nullptr, &valueCount) != kSuccess) return false;
  sink->reserve(valueCount);

  char name[kNameChars];
  std::uint8_t data[kDataBytes];
  for (std::uint32_t index = 0; index < valueCount; ++index) {
    name[0] = '\0';
    data[0] = 0;
    // Both sizes are overwritten by each enumeration call, so they must be set to the capacity
    // again every round.
    std::uint32_t nameLength = kNameChars - 1;
    std::uint32_t dataSize = kDataBytes - 1;
    if (RegEnumValueA(key.get(), index, name, &nameLength, nullptr, data, &dataSize) != kSuccess)
      continue;
    // The search stops at dataSize, because data without a zero byte is taken at its full length.
    const void* zero = std::memchr(data, 0, dataSize);
    const std::size_t length = zero ? static_cast<const std::uint8_t*>(zero) - data : dataSize;
    sink->add(name, strnlen(name, kNameChars), reinterpret_cast<const char*>(data), length);
  }
  return true;
}
