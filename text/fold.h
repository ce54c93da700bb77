// The fold every name is compared in: key and value names, the environment names of
// REG_EXPAND_SZ expansion, the names registry-store compares. Each UTF-16 unit maps to
// its simple uppercase mapping when that unit's simple lowercase mapping leads back to
// it (UnicodeData.txt), else to itself; surrogates stay as they are. It puts every unit
// of the BMP in the class Windows' registry puts it in.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace text {

// Made by scripts/fold-table.js (text/fold_table.cc): the high byte of a unit picks a
// block, the low byte the delta to add, modulo 2^16.
extern const std::uint8_t kBlockOf[256];
extern const std::uint16_t kDeltas[][256];

inline char16_t foldUnit(char16_t u) {
  if (u < 0x80) return asciiUpper(u);  // most names: no table load
  return static_cast<char16_t>(u + kDeltas[kBlockOf[u >> 8]][u & 0xFF]);
}

// Whether a and b are one name.
bool sameName(std::u16string_view a, std::u16string_view b);

}  // namespace text
