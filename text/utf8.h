// The one UTF-8 codec: the store's conversion services replace what it rejects, the
// .reg tool refuses it.
#pragma once

#include <cstddef>

namespace utf8 {

// What decode() gives for bytes that are not UTF-8 (never a scalar value).
constexpr char32_t kInvalid = 0xFFFFFFFF;

inline bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes one scalar value at s[0..n), n > 0, and returns the bytes it took. For bytes
// that are not UTF-8, *cp is kInvalid and the count is the maximal invalid subpart, so
// that a replacement per subpart matches what Windows and the Unicode standard do.
inline std::size_t decode(const unsigned char* s, std::size_t n, char32_t* cp) {
  const unsigned char b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80;  // the allowed range of the second byte, which rules out
  unsigned char hi = 0xBF;  // overlong forms, surrogates and values past U+10FFFF
  char32_t value = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    value = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    value = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    *cp = kInvalid;
    return 1;
  }
  std::size_t i = 1;
  for (; i <= need && i < n; ++i) {
    const unsigned char c = s[i];
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) break;
    value = (value << 6) | (c & 0x3F);
  }
  *cp = i <= need ? kInvalid : value;
  return i;
}

// Appends the UTF-8 bytes of the scalar value cp through put(char).
template <typename Put>
void encode(char32_t cp, Put put) {
  if (cp < 0x80) {
    put(static_cast<char>(cp));
  } else if (cp < 0x800) {
    put(static_cast<char>(0xC0 | (cp >> 6)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    put(static_cast<char>(0xE0 | (cp >> 12)));
    put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    put(static_cast<char>(0xF0 | (cp >> 18)));
    put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace utf8
