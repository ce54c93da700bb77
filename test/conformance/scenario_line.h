// Reading one line of a scenario's operations. The format is described at the top
// of driver.cc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OperationLine {
  std::string name;
  std::vector<std::string> arguments;  // UTF-8, escapes resolved
};

// False for blank lines, comments and expectation lines, which carry no operation.
// A malformed line gives true with an empty name and the reason in *error.
bool parseOperationLine(const std::string& line, OperationLine* operation, std::string* error);

// UTF-8 to UTF-16, leniently: encoded surrogates become lone units, so an escaped
// unit comes through exactly; other malformed bytes become U+FFFD.
std::u16string decodeUtf8(const std::string& bytes);

// "41,00,42", "41.00.42" or "410042"; "41*8191" repeats a byte; "-" is no bytes.
bool parseHexBytes(const std::string& token, std::vector<std::uint8_t>* bytes);

// Decimal or 0x hex, optionally negative, kept modulo 2^32 as the caller wraps it.
bool parseNumber(const std::string& token, std::int64_t* number);
