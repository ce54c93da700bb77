// Names in the store: how key and value names compare, and how a subkey path splits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/status.h"

namespace platform {
namespace store {

// A name as stored: its UTF-16 units in big-endian byte order, so that comparing two
// such byte strings orders them by code unit.
std::string nameBytes(const char16_t* name, std::size_t length);
std::u16string nameFromBytes(const void* data, std::size_t bytes);
// Which fold a hive's names are stored in: hives of schema version 1 with the C
// library's towupper, those of version 2 with the fold of text/fold.h. A hive that this
// process cannot write keeps the fold it records, so the old one stays for reading.
enum class Fold { library, table };
// The bytes of the name with every unit folded, the form names are compared in.
std::string foldedBytes(const char16_t* name, std::size_t length, Fold fold);
std::string foldedBytes(const std::u16string& name, Fold fold);
// Appends the folded bytes of name to out, so that a caller can reuse one buffer.
void appendFoldedBytes(std::u16string_view name, Fold fold, std::string* out);
// Writes the folded bytes of name (2 per unit) at out; returns where they end.
char* writeFoldedBytes(std::u16string_view name, Fold fold, char* out);
// The units of stored bytes into out (a buffer the caller reuses): big-endian for names, little-endian
// for string data as Windows stores it; an odd last byte is left out.
void unitsFromBytes(const void* data, std::size_t bytes, bool bigEndian, std::u16string* out);

// A backslash's folded bytes, in every fold: no component holds one, so that they end
// each component of a folded path.
inline constexpr char kFoldedBackslash[2] = {0, '\\'};

// The components of a subkey path, as views of the caller's text.
using Parts = std::vector<std::u16string_view>;

// Splits a subkey path at its backslashes into components; empty components (a
// doubled or trailing backslash) are skipped. A null or empty path gives none.
// badPath for a leading backslash or a component over kMaxKeyName units.
Status splitPath(const char16_t* path, Parts* parts);

// A subkey path split, with its parts' folded bytes made once for each fold asked of
// them. One call looks for a path below several roots and in both hives, and callers
// often read the same key again, so that the text split last is kept: splitting the
// same text again splits and folds nothing.
class SplitPath {
 public:
  SplitPath() = default;
  SplitPath(const SplitPath&) = delete;
  SplitPath& operator=(const SplitPath&) = delete;

  // As splitPath; the parts are views of the text this keeps.
  Status split(const char16_t* path);
  const Parts& parts() const { return parts_; }
  // Each part's folded bytes followed by kFoldedBackslash.
  const std::string& folded(Fold fold);

 private:
  std::u16string text_;
  bool made_ = false;
  Status status_ = Status::ok;
  Parts parts_;
  std::string folded_[2];  // by Fold
  bool foldedMade_[2] = {false, false};
};

}  // namespace store
}  // namespace platform
