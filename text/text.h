// Text as every layer carries it: the two text types, what a trip through UTF-8 does to
// lone surrogates, and the ASCII case helper root names use.
#pragma once

#include <cstddef>
#include <string>

#include "text/utf8.h"

using WideText = std::u16string;  // UTF-16 code units, may hold U+0000
using Utf8Text = std::string;     // UTF-8 bytes (ANSI bytes in the listing), may hold zero bytes

// Where the first surrogate without its partner is in units[from..n), or n. A round trip
// through UTF-8 turns each such unit into U+FFFD and keeps everything else.
inline std::size_t findLoneSurrogate(const char16_t* units, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < n; ++i) {
    const char16_t c = units[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (utf8::isHighSurrogate(c) && i + 1 < n && utf8::isLowSurrogate(units[i + 1])) {
      ++i;
      continue;
    }
    return i;
  }
  return n;
}

// Most text holds no surrogate and no U+0000; this tells so without a branch per unit,
// which lets the compiler vectorise it.
inline bool hasSurrogateOrZero(const char16_t* units, std::size_t n) {
  unsigned found = 0;
  for (std::size_t i = 0; i < n; ++i) found |= ((units[i] & 0xF800u) == 0xD800u) | (units[i] == 0);
  return found != 0;
}

inline void replaceLoneSurrogates(char16_t* units, std::size_t n) {
  for (std::size_t i = findLoneSurrogate(units, 0, n); i < n; i = findLoneSurrogate(units, i + 1, n)) {
    units[i] = u'\uFFFD';
  }
}

inline char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
