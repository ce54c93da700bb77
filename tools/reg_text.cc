/*
 * Converts text between UTF-8 bytes and UTF-16 units and rejects malformed input in both
 * directions. Both converters append to the caller's string as they go, so a false return leaves
 * the part before the fault in it. isValidUtf16 walks the surrogate pairs by the same test as
 * utf16ToUtf8 but produces nothing, so a caller can ask before it commits to writing.
 */
#include "tools/reg_text.h"

#include "platform/text.h"
#include "text/utf8.h"

namespace reg {

bool utf8ToUtf16(const char* bytes, std::size_t size, std::u16string* out,
                 std::size_t* errorOffset) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size;) {
    char32_t point = 0;
    const std::size_t length = utf8::decode(in + i, size - i, &point);
    if (point == utf8::kInvalid) {
      *errorOffset = i;
      return false;
    }
    if (point >= 0x10000) {
      // Splits the point into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give
      // 0xD83D and whose low ten bits 0x200 give 0xDE00.
      point -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(point));
    }
    i += length;
  }
  return true;
}

bool utf16ToUtf8(const std::u16string& text, std::string* out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t point = text[i];
    if (utf8::isHighSurrogate(point)) {
      if (i + 1 >= text.size() || !utf8::isLowSurrogate(text[i + 1])) return false;
      point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Steps over the low half just used; the next round would otherwise take it for an unpaired
      // one and fail.
      ++i;
    } else if (utf8::isLowSurrogate(point)) {
      return false;
    }
    utf8::encode(point, [out](char c) { out->push_back(c); });
  }
  return true;
}

bool isValidUtf16(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (utf8::isHighSurrogate(text[i])) {
      if (i + 1 >= text.size() || !utf8::isLowSurrogate(text[i + 1])) return false;
      ++i;
    } else if (utf8::isLowSurrogate(text[i])) {
      return false;
    }
  }
  return true;
}

int hexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

bool sameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace reg
