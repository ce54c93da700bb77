// How results are written: exact and the same on every system, so two runs can be
// compared as text.
#pragma once

#include <cstdint>
#include <string>

// Code units or bytes in hex joined by '.', a run of four or more as "0041*2047";
// an empty sequence is "-".
std::string unitsHex(const std::u16string& units);
std::string bytesHex(const std::uint8_t* bytes, std::size_t count);
inline std::string bytesHex(const std::string& bytes) {
  return bytesHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Printable ASCII as it is, anything else, quote and backslash too, as \u{HHHH}.
std::string quoted(const std::u16string& text);
