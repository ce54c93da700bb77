/*
 * Turns bytes and UTF-16 units into plain ASCII text. unitsHex and bytesHex share joinedHex and
 * differ in the digits per item, while quoted keeps printable characters readable.
 */
#include "test/conformance/result_format.h"

#include <cstdio>

namespace {

constexpr std::size_t kShortestRun = 4;

template <typename Item>
std::string joinedHex(const Item* items, std::size_t count, const char* itemFormat) {
  if (count == 0) return "-";
  std::string out;
  char buffer[32];
  for (std::size_t i = 0; i < count;) {
    std::size_t run = 1;
    while (i + run < count && items[i + run] == items[i]) ++run;
    if (!out.empty()) out += '.';
    std::snprintf(buffer, sizeof buffer, itemFormat, static_cast<unsigned>(items[i]));
    out += buffer;
    // Four zero bytes and then 41 give "00*4.41", while three zeros are stepped through one by one
    // and give "00.00.00".
    if (run >= kShortestRun) {
      out += '*' + std::to_string(run);
      i += run;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string unitsHex(const std::u16string& units) {
  return joinedHex(units.data(), units.size(), "%04x");
}

std::string bytesHex(const std::uint8_t* bytes, std::size_t count) {
  return joinedHex(bytes, count, "%02x");
}

std::string quoted(const std::u16string& text) {
  std::string out = "\"";
  char buffer[16];
  for (char16_t unit : text) {
    // With quote and backslash escaped, a backslash in the output can only begin an escape, and a
    // quote can only be one of the outer two.
    if (unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\') {
      out += static_cast<char>(unit);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u{%04x}", static_cast<unsigned>(unit));
      out += buffer;
    }
  }
  return out + "\"";
}
