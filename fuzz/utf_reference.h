// Reference conversions the fuzz harnesses check the services against, written from
// the Encoding Standard's UTF-8 decoder (the one the JavaScript engine uses): each
// maximal invalid subpart becomes one U+FFFD, each lone surrogate one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Decodes bytes; *valid tells whether no replacement was needed.
inline std::u32string decodeUtf8(const std::uint8_t* bytes, std::size_t size, bool* valid) {
  std::u32string out;
  *valid = true;
  char32_t codePoint = 0;
  // While needed is 0 the decoder stands between sequences. Otherwise needed is the number of
  // continuation bytes the lead byte asked for, and seen is how many have been accepted.
  int needed = 0, seen = 0;
  // The range the next continuation byte must fall in. Some lead bytes narrow it, for the first
  // continuation byte only.
  std::uint8_t lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t b = bytes[i];
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1, codePoint = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // After 0xE0 a byte below 0xA0 would be an overlong form of something under U+0800. After
        // 0xED a byte above 0x9F would spell a surrogate.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2, codePoint = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // 0xF0 followed by less than 0x90 would be overlong, and 0xF4 followed by more than 0x8F
        // would pass U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3, codePoint = b & 0x07;
      } else {
        out.push_back(0xFFFD), *valid = false;
      }
      continue;
    }
    // The index stays put here, so the next round reads the same byte as a possible lead: E2 82 41
    // gives U+FFFD and then "A".
    if (b < lower || b > upper) {
      // The byte starts afresh; only the sequence before it is replaced.
      codePoint = 0, needed = 0, seen = 0, lower = 0x80, upper = 0xBF;
      out.push_back(0xFFFD), *valid = false;
      continue;
    }
    ++i;
    lower = 0x80, upper = 0xBF;
    // Each byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    codePoint = (codePoint << 6) | (b & 0x3F);
    if (++seen == needed) {
      out.push_back(codePoint);
      codePoint = 0, needed = 0, seen = 0;
    }
  }
  // Input that ends inside a sequence gets one replacement for the whole unfinished part.
  if (needed != 0) out.push_back(0xFFFD), *valid = false;
  return out;
}

inline std::u32string decodeUtf16(const char16_t* units, std::size_t size) {
  std::u32string out;
  for (std::size_t i = 0; i < size; ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The increment consumes the low
      // surrogate, so the loop does not see it again.
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      out.push_back(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  return out;
}

inline std::u16string encodeUtf16(const std::u32string& codePoints) {
  std::u16string out;
  for (char32_t c : codePoints) {
    if (c >= 0x10000) {
      // The reverse of the pairing in decodeUtf16: U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and lower ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

inline std::string encodeUtf8(const std::u32string& codePoints) {
  std::string out;
  for (char32_t c : codePoints) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace fuzz
