/*
 * Splits an operation line into a name and arguments, and turns argument text into UTF-16, bytes
 * or numbers. parseOperationLine cuts the line at blanks and leaves quoted tokens to readQuoted,
 * which resolves the escapes. decodeUtf8, parseHexBytes and parseNumber each take one whole string
 * and keep no state between calls.
 */
#include "test/conformance/scenario_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "text/utf8.h"

namespace {

// All of text as a number in base, at most max.
bool wholeNumber(const std::string& text, int base, unsigned long max, unsigned long* value) {
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, base);
  // Empty text would pass the end check, so it is refused separately. A number too large for
  // strtoul comes back as ULONG_MAX, which is above both limits used here.
  return !text.empty() && *end == '\0' && *value <= max;
}

// Inside quotes everything is literal, backslashes included, except \u{HEX}.
bool readQuoted(const std::string& line, std::size_t* at, std::string* out, std::string* error) {
  // *at stands on the opening quote. Success moves it just past the closing one, and failure
  // leaves it where it was.
  std::size_t i = *at + 1;
  while (i < line.size() && line[i] != '"') {
    if (line.compare(i, 3, "\\u{") == 0) {
      const std::size_t close = line.find('}', i);
      if (close == std::string::npos) {
        *error = "unclosed \\u{";
        return false;
      }
      const std::string hex = line.substr(i + 3, close - i - 3);
      unsigned long codePoint = 0;
      if (!wholeNumber(hex, 16, 0x10FFFF, &codePoint)) {
        *error = "bad \\u{" + hex + "}";
        return false;
      }
      utf8::encode(static_cast<char32_t>(codePoint), [out](char c) { out->push_back(c); });
      i = close + 1;
    } else if (line.compare(i, 3, "\\*{") == 0) {
      // \*{N:TEXT} is TEXT N times, so that a limit of thousands of units stays readable.
      const std::size_t colon = line.find(':', i);
      // The first '}' ends TEXT, which is copied as it stands, so an escape inside it is not
      // resolved: \*{3:ab} gives "ababab".
      const std::size_t close = line.find('}', i);
      if (colon == std::string::npos || close == std::string::npos || colon > close) {
        *error = "bad \\*{N:TEXT}";
        return false;
      }
      const std::string count = line.substr(i + 3, colon - i - 3);
      unsigned long n = 0;
      if (!wholeNumber(count, 10, 1000000, &n)) {
        *error = "bad count in \\*{" + count + ":";
        return false;
      }
      const std::string text = line.substr(colon + 1, close - colon - 1);
      for (unsigned long k = 0; k < n; ++k) out->append(text);
      i = close + 1;
    } else {
      out->push_back(line[i++]);
    }
  }
  if (i >= line.size()) {
    *error = "unclosed quote";
    return false;
  }
  *at = i + 1;
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool parseOperationLine(const std::string& line, OperationLine* operation, std::string* error) {
  // Cleared first, because a malformed line returns early and is known by its empty name.
  operation->name.clear();
  operation->arguments.clear();
  error->clear();
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i == line.size() || line[i] == '#' || line[i] == '=') return false;

  std::vector<std::string> tokens;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    // Only a '~' that begins a token ends the line; in a~b or inside quotes it is ordinary text.
    if (line[i] == '~') break;  // tags are the harness's, not ours
    std::string token;
    // A quote opens a quoted token only at the token's start, and the closing quote ends it: "a"b
    // is two tokens, a"b is one.
    if (line[i] == '"') {
      if (!readQuoted(line, &i, &token, error)) return true;
    } else {
      while (i < line.size() && !isBlank(line[i])) token.push_back(line[i++]);
    }
    tokens.push_back(token);
  }
  operation->name = tokens.front();
  operation->arguments.assign(tokens.begin() + 1, tokens.end());
  return true;
}

std::u16string decodeUtf8(const std::string& bytes) {
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int extra = lead < 0x80   ? 0
                      : lead < 0xC0 ? -1
                      : lead < 0xE0 ? 1
                      : lead < 0xF0 ? 2
                      : lead < 0xF8 ? 3
                                    : -1;
    // Keeps the payload bits of the lead byte: five, four or three of them for one, two or three
    // following bytes. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    std::uint32_t codePoint = extra > 0 ? lead & (0x3Fu >> extra) : lead;
    bool wellFormed = extra >= 0 && i + extra < bytes.size();
    for (int k = 1; wellFormed && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      wellFormed = (next & 0xC0) == 0x80;
      codePoint = codePoint << 6 | (next & 0x3F);
    }
    if (!wellFormed) {
      // Only one byte is given up, and the next is tried as a new start: E2 41 gives U+FFFD and
      // then A.
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += extra + 1;
    if (codePoint >= 0x10000) {
      // A surrogate pair carries 20 bits, ten in each half: 0x1F600 leaves 0xF600, which gives
      // D83D and DE00.
      codePoint -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | codePoint >> 10));
      out.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(codePoint));
    }
  }
  return out;
}

bool parseHexBytes(const std::string& token, std::vector<std::uint8_t>* bytes) {
  // After a false return, *bytes still holds the pairs read before the bad one.
  bytes->clear();
  if (token == "-") return true;
  std::size_t i = 0;
  while (i < token.size()) {
    if (token[i] == ',' || token[i] == '.') {
      ++i;
      continue;
    }
    if (i + 1 >= token.size() || !std::isxdigit(static_cast<unsigned char>(token[i])) ||
        !std::isxdigit(static_cast<unsigned char>(token[i + 1])))
      return false;
    const auto byte = static_cast<std::uint8_t>(std::stoul(token.substr(i, 2), nullptr, 16));
    i += 2;
    unsigned long repeat = 1;
    // The count ends at the first character that is not a digit, and reading goes on from there:
    // "41*3.00" is 41 41 41 00. A '*' with no number after it is refused.
    if (i < token.size() && token[i] == '*') {
      char* end = nullptr;
      repeat = std::strtoul(token.c_str() + i + 1, &end, 10);
      if (end == token.c_str() + i + 1) return false;
      i = static_cast<std::size_t>(end - token.c_str());
    }
    bytes->insert(bytes->end(), repeat, byte);
  }
  return true;
}

bool parseNumber(const std::string& token, std::int64_t* number) {
  if (token.empty()) return false;
  // strtoll reports overflow through errno but does not reset it on success, so an old error would
  // make a good number fail.
  errno = 0;
  char* end = nullptr;
  *number = std::strtoll(token.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}
