/*
 * Turns a value's type and data, both given as text, into a type code and the bytes to store.
 * parseValueData empties the output, has findType choose the code and the form, and passes the
 * data to the parser for that form, which appends its bytes. A failure returns false with a
 * reason, and the output may then hold part of the data. One table serves both the lookup and the
 * list of names in the error message, so a new row appears in both.
 */
#include "tools/reg_data.h"

#include <limits>

#include "platform/text.h"
#include "platform/registry_services.h"
#include "tools/reg_text.h"

namespace reg {

namespace {

// How the data is written, kept apart from the type code because several types share one notation.
enum class Form { text, multiText, number32, number32BigEndian, number64, bytes };

struct TypeName {
  std::u16string_view name;
  std::uint32_t code;
  Form form;
};

// Names must stay ASCII, since valueTypeNames narrows each unit with a cast. Row order is the
// order shown to the user.
constexpr TypeName kTypes[] = {
    {u"REG_NONE", platform::kRegNone, Form::bytes},
    {u"REG_SZ", platform::kRegSz, Form::text},
    {u"REG_EXPAND_SZ", platform::kRegExpandSz, Form::text},
    {u"REG_BINARY", platform::kRegBinary, Form::bytes},
    {u"REG_DWORD", platform::kRegDword, Form::number32},
    {u"REG_DWORD_BIG_ENDIAN", platform::kRegDwordBigEndian, Form::number32BigEndian},
    {u"REG_LINK", platform::kRegLink, Form::bytes},
    {u"REG_MULTI_SZ", platform::kRegMultiSz, Form::multiText},
    {u"REG_QWORD", platform::kRegQword, Form::number64},
};

// Decimal, or hex after 0x; nothing else, not even blanks or a sign.
bool parseNumber(const std::string& text, std::uint64_t most, std::uint64_t* value) {
  // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the "x".
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned base = hex ? 16 : 10;
  std::size_t i = hex ? 2 : 0;
  if (i == text.size()) return false;
  std::uint64_t n = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    // Tests the limit before multiplying, so n cannot wrap. With a limit of 4294967295 and n at
    // 429496729, a next digit of 5 passes, but 6 lowers the quotient to 429496728 and is refused.
    // The limit must be no smaller than a digit.
    if (n > (most - static_cast<std::uint64_t>(digit)) / base) return false;
    n = n * base + static_cast<std::uint64_t>(digit);
  }
  *value = n;
  return true;
}

// A 32-bit value as setUInt32 takes it: a negative decimal is its two's complement.
bool parseNumber32(const std::string& text, std::uint64_t* value) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
  if (text.empty() || text[0] != '-') return parseNumber(text, kMost, value);
  std::uint64_t magnitude = 0;
  const std::string digits = text.substr(1);
  // Decimal only: "-0x1" is refused.
  if (digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X')) return false;
  // The magnitude may reach 2^31, the lowest signed value. "-1" becomes 4294967295, and the mask
  // brings "-0" back to 0 instead of 2^32. A lone "-" leaves no digits and fails here.
  if (!parseNumber(digits, std::uint64_t{1} << 31, &magnitude)) return false;
  *value = (kMost + 1 - magnitude) & kMost;
  return true;
}

// Writes the low byte first by shifting, so the result does not depend on the host's byte order.
void putUnits(const std::u16string& units, std::vector<std::uint8_t>* bytes) {
  for (char16_t unit : units) {
    bytes->push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes->push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

// "0a0b0c" or, as .reg text has it, "0a,b,0c".
bool parseBytes(const std::string& text, std::vector<std::uint8_t>* bytes) {
  // One comma anywhere switches the whole text to the comma form, where a single digit may stand
  // for a byte: "0a,b,0c" gives 0A 0B 0C. Empty text succeeds with no bytes.
  const bool commas = text.find(',') != std::string::npos;
  std::size_t i = 0;
  while (i < text.size()) {
    const int high = hexDigit(text[i]);
    if (high < 0) return false;
    int byte = high;
    const bool second = i + 1 < text.size() && hexDigit(text[i + 1]) >= 0;
    if (second) byte = (high << 4) | hexDigit(text[i + 1]);
    if (!second && !commas) return false;  // an odd digit out
    i += second ? 2 : 1;
    bytes->push_back(static_cast<std::uint8_t>(byte));
    if (commas && i < text.size()) {
      // Once commas are in use, each byte but the last needs one after it, so "0a0b,0c" and a
      // trailing comma are both refused.
      if (text[i] != ',' || i + 1 == text.size()) return false;
      ++i;
    }
  }
  return true;
}

// The type by name, or a number for any type.
bool findType(const std::string& type, std::uint32_t* typeCode, Form* form, std::string* reason) {
  const std::u16string wideType = toWide(type);
  for (const TypeName& t : kTypes) {
    if (sameIgnoringAsciiCase(wideType, t.name)) {
      *typeCode = t.code;
      *form = t.form;
      return true;
    }
  }
  // A type given by number takes its data as hex bytes, even if the number is that of a named type
  // such as REG_DWORD.
  std::uint64_t number = 0;
  if (parseNumber(type, std::numeric_limits<std::uint32_t>::max(), &number)) {
    *typeCode = static_cast<std::uint32_t>(number);
    *form = Form::bytes;
    return true;
  }
  *reason = "unknown type \"" + type + "\" (expected " + valueTypeNames() + " or a number)";
  return false;
}

// UTF-8 text as UTF-16LE with its terminator; a list's strings split at "\0", the list
// ended by one more terminator.
bool textData(const std::string& data, bool list, std::vector<std::uint8_t>* bytes, std::string* reason) {
  std::u16string units;
  std::size_t bad = 0;
  if (!utf8ToUtf16(data.data(), data.size(), &units, &bad)) {
    *reason = "the data is not valid UTF-8";
    return false;
  }
  if (list) {
    // Replaces each two-character escape with one zero unit and steps past it. The list a\0b ends
    // up as a, 0, b, 0, 0, which is 10 bytes; an empty list gets the single terminator below.
    for (std::size_t at = 0; (at = units.find(u"\\0", at)) != std::u16string::npos;) {
      units.replace(at, 2, 1, u'\0');
      ++at;
    }
    if (!units.empty()) units.push_back(u'\0');
  }
  units.push_back(u'\0');
  putUnits(units, bytes);
  return true;
}

// A number as 4 bytes (little- or big-endian) or 8.
bool numberData(const std::string& data, Form form, std::vector<std::uint8_t>* bytes, std::string* reason) {
  const bool wide = form == Form::number64;
  std::uint64_t number = 0;
  const bool parsed = wide ? parseNumber(data, std::numeric_limits<std::uint64_t>::max(), &number)
                           : parseNumber32(data, &number);
  if (!parsed) {
    *reason = wide ? "a REG_QWORD is a number from 0 to 18446744073709551615, decimal or 0x-hex"
                   : "a 32-bit value is a decimal number from -2147483648 to 4294967295, "
                     "or 0x-hex up to 0xffffffff";
    return false;
  }
  const int size = wide ? 8 : 4;
  for (int i = 0; i < size; ++i) {
    // Shifts run 0, 8, 16, 24 for little-endian and the reverse for big-endian, so 1 is stored as
    // 01 00 00 00 or 00 00 00 01.
    const int shift = 8 * (form == Form::number32BigEndian ? size - 1 - i : i);
    bytes->push_back(static_cast<std::uint8_t>(number >> shift));
  }
  return true;
}

}  // namespace

bool parseValueData(const std::string& type, const std::string& data, std::uint32_t* typeCode,
                    std::vector<std::uint8_t>* bytes, std::string* reason) {
  // The parsers only append, so bytes left from an earlier call would end up in front of the new
  // ones.
  bytes->clear();
  Form form = Form::bytes;
  if (!findType(type, typeCode, &form, reason)) return false;
  switch (form) {
    case Form::text:
    case Form::multiText: return textData(data, form == Form::multiText, bytes, reason);
    case Form::number32:
    case Form::number32BigEndian:
    case Form::number64: return numberData(data, form, bytes, reason);
    case Form::bytes: break;
  }
  // parseBytes reports no reason of its own, unlike the other parsers, so it is set here.
  if (!parseBytes(data, bytes)) {
    *reason = "the data is not hex bytes (\"0a0b\" or \"0a,0b\")";
    return false;
  }
  return true;
}

std::string valueTypeNames() {
  std::string names;
  for (const TypeName& t : kTypes) {
    if (!names.empty()) names += ", ";
    for (char16_t c : t.name) names += static_cast<char>(c);  // ASCII
  }
  return names;
}

}  // namespace reg
