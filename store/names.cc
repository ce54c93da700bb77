/*
 * Turns key and value names into the bytes a hive compares, and splits registry paths into parts.
 * Names are written as big-endian UTF-16, so that comparing bytes orders them by code unit. The
 * Fold argument picks between the C library's case tables and the fold in text/. SplitPath keeps
 * the last path with its parts and folds, so that a repeated path costs one comparison; split()
 * must come before folded().
 */
#include "store/names.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <wctype.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

#include "store/store.h"
#include "text/fold.h"
#include "text/text.h"

namespace platform {
namespace store {
namespace {

// The C library's Unicode case tables, independent of the process's locale.
locale_t caseLocale() {
  // The first locale that can be loaded is kept for the life of the process. If none can,
  // libraryUpper() changes ASCII letters only.
  static locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
    }
    return static_cast<locale_t>(0);
  }();
  return loc;
}

// The fold of version 1 hives.
char16_t libraryUpper(char16_t unit) {
  if (unit < 0x80) return asciiUpper(unit);
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;  // surrogates stay as they are
  locale_t loc = caseLocale();
  if (loc == static_cast<locale_t>(0)) return unit;
  wint_t u = towupper_l(static_cast<wint_t>(unit), loc);
  // A result that does not fit one unit, or is a surrogate, is dropped for the original unit, so a
  // fold is as long as its name. This also covers WEOF.
  return u < 0x10000 && (u < 0xD800 || u > 0xDFFF) ? static_cast<char16_t>(u) : unit;
}

template <typename Map>
char* writeEncoded(const char16_t* name, std::size_t length, Map map, char* b) {
  for (std::size_t i = 0; i < length; ++i) {
    char16_t unit = map(name[i]);
    b[2 * i] = static_cast<char>(unit >> 8);
    b[2 * i + 1] = static_cast<char>(unit & 0xFF);
  }
  return b + 2 * length;
}

template <typename Map>
std::string encode(const char16_t* name, std::size_t length, Map map) {
  std::string out(length * 2, '\0');
  writeEncoded(name, length, map, &out[0]);
  return out;
}

}  // namespace

std::string nameBytes(const char16_t* name, std::size_t length) {
  return encode(name, length, [](char16_t unit) { return unit; });
}

std::u16string nameFromBytes(const void* data, std::size_t bytes) {
  std::u16string out;
  unitsFromBytes(data, bytes, true, &out);
  return out;
}

void unitsFromBytes(const void* data, std::size_t bytes, bool bigEndian, std::u16string* out) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  out->resize(bytes / 2);
  // Offset of the high byte in each pair. Little-endian bytes 41 00 take b[1] as the high byte and
  // give U+0041. An odd last byte is ignored: 5 bytes make 2 units.
  int high = bigEndian ? 0 : 1;
  for (std::size_t i = 0; i < out->size(); ++i) {
    (*out)[i] = static_cast<char16_t>((b[2 * i + high] << 8) | b[2 * i + 1 - high]);
  }
}

std::string foldedBytes(const char16_t* name, std::size_t length, Fold fold) {
  std::string out;
  appendFoldedBytes(std::u16string_view(name, length), fold, &out);
  return out;
}

std::string foldedBytes(const std::u16string& name, Fold fold) {
  return foldedBytes(name.data(), name.size(), fold);
}

void appendFoldedBytes(std::u16string_view name, Fold fold, std::string* out) {
  std::size_t at = out->size();
  out->resize(at + name.size() * 2);
  // The address is taken only after the resize, which may move the string's buffer.
  writeFoldedBytes(name, fold, &(*out)[0] + at);
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Every call folds its path and value name: four ASCII units at a time, as one word,
// and the units beyond ASCII one by one.
char* writeFoldedBytes(std::u16string_view name, Fold fold, char* out) {
  if (fold != Fold::table) return writeEncoded(name.data(), name.size(), libraryUpper, out);
  constexpr std::uint64_t kLanes = 0x0001000100010001;
  std::size_t i = 0;
  // The byte swap below assumes a little-endian word, so other machines leave the whole name to
  // writeEncoded(). So does a tail of fewer than four units, and everything from the first word
  // with a unit beyond ASCII. foldUnit() must therefore fold ASCII exactly as this loop does.
  for (; kLittleEndian && i + 4 <= name.size(); i += 4) {
    std::uint64_t w;
    std::memcpy(&w, name.data() + i, sizeof w);
    if ((w & (0xFF80 * kLanes)) != 0) break;
    // Below 0x80 no lane carries into the next: 0x80 is set where a unit is >= 'a', and
    // where it is > 'z'.
    const std::uint64_t atLeastA = w + (0x80 - 'a') * kLanes;
    const std::uint64_t aboveZ = w + (0x80 - 'z' - 1) * kLanes;
    // For 'a', 0x61 + 0x1F sets 0x80 and 0x61 + 5 does not; 0x80 shifted right by 2 is 0x20, and
    // 0x61 becomes 0x41. For '{', 0x7B + 5 sets 0x80 too, so nothing is subtracted.
    w -= ((atLeastA & ~aboveZ) & (0x80 * kLanes)) >> 2;
    w = ((w & (0x00FF * kLanes)) << 8) | ((w >> 8) & (0x00FF * kLanes));  // big-endian units
    std::memcpy(out + 2 * i, &w, sizeof w);
  }
  return writeEncoded(name.data() + i, name.size() - i, [](char16_t u) { return text::foldUnit(u); }, out + 2 * i);
}

bool sameName(std::u16string_view a, std::u16string_view b) { return text::sameName(a, b); }

Status splitPath(const char16_t* path, Parts* parts) {
  parts->clear();
  if (path == nullptr || *path == 0) return Status::ok;
  if (*path == u'\\') return Status::badPath;
  const char16_t* start = path;
  for (const char16_t* p = path;; ++p) {
    if (*p != u'\\' && *p != 0) continue;
    std::size_t length = static_cast<std::size_t>(p - start);
    if (length > kMaxKeyName) return Status::badPath;
    if (length != 0) parts->emplace_back(start, length);
    if (*p == 0) return Status::ok;
    start = p + 1;
  }
}

Status SplitPath::split(const char16_t* path) {
  if (path == nullptr) path = u"";
  // The kept text holds no U+0000, so the comparison stops at the new one's end and
  // reads nothing beyond it.
  const char16_t* k = text_.data();
  const char16_t* const kept = k + text_.size();
  const char16_t* p = path;
  while (k != kept && *k == *p) ++k, ++p;
  // Without made_, an empty first path would match the empty text_ and return a status that was
  // never worked out.
  if (made_ && k == kept && *p == 0) return status_;
  while (*p != 0) ++p;
  text_.assign(path, static_cast<std::size_t>(p - path));
  foldedMade_[0] = foldedMade_[1] = false;
  // Splits the kept copy, so that the parts do not depend on the caller's text staying in place.
  status_ = splitPath(text_.c_str(), &parts_);
  made_ = true;
  return status_;
}

// Each fold is built on first request after a new path. Every part is followed by the separator,
// the last one too, so that a\b and ab stay distinct. The reference is to the kept string, which a
// later path overwrites.
const std::string& SplitPath::folded(Fold fold) {
  const int i = static_cast<int>(fold);
  if (!foldedMade_[i]) {
    folded_[i].clear();
    for (std::u16string_view part : parts_) {
      appendFoldedBytes(part, fold, &folded_[i]);
      folded_[i].append(kFoldedBackslash, sizeof kFoldedBackslash);
    }
    foldedMade_[i] = true;
  }
  return folded_[i];
}

}  // namespace store
}  // namespace platform
