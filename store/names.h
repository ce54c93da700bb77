// Names in the store: how key and value names compare, and how a subkey path splits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace store {

// A name as stored: its UTF-16 units in big-endian byte order, so that comparing two
// such byte strings orders them by code unit.
std::string nameBytes(const char16_t* name, std::size_t length);
std::u16string nameFromBytes(const void* data, std::size_t bytes);
// The bytes of the name with every unit upper-cased, the form names are compared in.
std::string foldedBytes(const char16_t* name, std::size_t length);
std::string foldedBytes(const std::u16string& name);
// Appends the folded bytes of name to out, so that a caller can reuse one buffer.
void appendFoldedBytes(std::u16string_view name, std::string* out);
// The units of stored bytes into out (a buffer the caller reuses): big-endian for names, little-endian
// for string data as Windows stores it; an odd last byte is left out.
void unitsFromBytes(const void* data, std::size_t bytes, bool bigEndian, std::u16string* out);

// The components of a subkey path, as views of the caller's text.
using Parts = std::vector<std::u16string_view>;

// Splits a subkey path at its backslashes into components; empty components (a
// doubled or trailing backslash) are skipped. A null or empty path gives none.
// Fails with ERROR_BAD_PATHNAME for a leading backslash or a component over 255 units.
std::int32_t splitPath(const char16_t* path, Parts* parts);

}  // namespace store
}  // namespace platform
