/*
 * Reads .reg text and hands over each key, with its values, as soon as the next key line or the
 * end of the file completes it. parseRegFile settles the encoding and the header, LineReader
 * decodes one line at a time, and Parser chooses by the first character of a line what to read.
 * Both report through the same ParseError, where the reader's reason comes first. Keys are handed
 * over before later lines are checked, so a caller that must not act on a faulty file has to run a
 * checking pass first.
 */
#include "tools/reg_parser.h"

#include <limits>
#include <string_view>

#include "tools/reg_root.h"
#include "tools/reg_text.h"

namespace reg {

namespace {

// Both headers are compared exactly, letter case included; only blanks at the end of the line are
// forgiven.
constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";

bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// Physical lines, ended by CR LF, LF or CR, decoded one at a time from the file's bytes
// (UTF-16LE or UTF-8), so that the text is never held whole beside them. A line that
// does not decode, or holds a NUL, ends the reading with *error set.
class LineReader {
 public:
  // Holds a view of the bytes and the caller's error, so both must outlive the reader. For UTF-16
  // an even number of bytes must follow start.
  LineReader(std::string_view bytes, std::size_t start, bool utf16, ParseError* error)
      : bytes_(bytes), pos_(start), utf16_(utf16), error_(error) {}

  // The line handed out is a view of line_, which the next call overwrites, so whatever must last
  // has to be copied. False means the end of the file or a fault; failed() tells which.
  bool next(std::u16string_view* line) {
    if (failed_ || pos_ >= bytes_.size()) return false;
    ++number_;
    line_.clear();
    std::size_t end = pos_;
    bool breakCr = false, breakAny = false;
    if (utf16_) {
      for (; end + 1 < bytes_.size(); end += 2) {
        const char16_t unit = unitAt(end);
        if (unit == u'\n' || unit == u'\r') {
          breakAny = true;
          breakCr = unit == u'\r';
          break;
        }
        line_.push_back(unit);
      }
      if (!breakAny) end = bytes_.size();
    } else {
      while (end < bytes_.size() && bytes_[end] != '\n' && bytes_[end] != '\r') ++end;
      // Cutting at CR or LF before decoding is sound because neither byte occurs inside a
      // multi-byte UTF-8 sequence.
      breakAny = end < bytes_.size();
      breakCr = breakAny && bytes_[end] == '\r';
      std::size_t bad = 0;
      if (!utf8ToUtf16(bytes_.data() + pos_, end - pos_, &line_, &bad)) {
        // The offset counts from the start of the file, a byte order mark included: byte 4 of a
        // line starting at 41 is reported as 45.
        return fail("invalid UTF-8 (byte offset " + std::to_string(pos_ + bad) + ")");
      }
    }
    if (line_.find(u'\0') != std::u16string::npos) return fail("NUL character in the file");
    const std::size_t width = utf16_ ? 2 : 1;
    pos_ = breakAny ? end + width : end;
    // CR LF counts as one line end. In the UTF-8 bytes "a\r\nb" the CR is at 1, pos_ becomes 2,
    // and the LF there moves it to 3; without this step the LF would count as an extra empty line.
    if (breakCr && pos_ + width <= bytes_.size() &&
        (utf16_ ? unitAt(pos_) == u'\n' : bytes_[pos_] == '\n')) {
      pos_ += width;
    }
    *line = line_;
    return true;
  }
  std::size_t number() const { return number_; }
  bool failed() const { return failed_; }

 private:
  char16_t unitAt(std::size_t i) const {
    // Low byte first. The casts to unsigned char keep a byte of 0x80 or more from being
    // sign-extended over the high byte.
    return static_cast<char16_t>(static_cast<unsigned char>(bytes_[i]) |
                                 (static_cast<unsigned char>(bytes_[i + 1]) << 8));
  }
  bool fail(std::string reason) {
    // Stays set, so each later call of next returns false and the first reason is kept.
    failed_ = true;
    error_->line = number_;
    error_->reason = std::move(reason);
    return false;
  }

  std::string_view bytes_;
  std::size_t pos_;
  bool utf16_;
  ParseError* error_;
  std::u16string line_;
  std::size_t number_ = 0;
  bool failed_ = false;
};

// One line being read, with the reader for the continuation lines of hex data.
struct Cursor {
  std::u16string_view line;
  std::size_t at = 0;

  bool atEnd() const { return at >= line.size(); }
  // Must not be called at the end of the line; callers test atEnd first.
  char16_t peek() const { return line[at]; }
  void skipSpace() {
    while (!atEnd() && isSpace(line[at])) ++at;
  }
  // Consumes word when the line continues with it, in any ASCII case.
  bool take(std::u16string_view word) {
    // at never passes the line's size, so the subtraction cannot wrap. On a mismatch the cursor
    // stays where it was, which lets valueData try one word after another.
    if (line.size() - at < word.size() || !sameIgnoringAsciiCase(line.substr(at, word.size()), word)) {
      return false;
    }
    at += word.size();
    return true;
  }
  // Only blanks or a ; comment remain.
  bool restIsEmpty() {
    skipSpace();
    return atEnd() || peek() == u';';
  }
};

class Parser {
 public:
  // Keeps references to the reader and the sink, so both must live until run returns.
  Parser(LineReader& lines, bool narrow, const KeySink& each, ParseError* error)
      : lines_(lines), narrow_(narrow), each_(each), error_(error) {}

  bool run() {
    Cursor cursor;
    // Sees only the first line of a value; hexBytes fetches continuation lines from the same
    // reader.
    while (lines_.next(&cursor.line)) {
      cursor.at = 0;
      cursor.skipSpace();
      if (cursor.atEnd() || cursor.peek() == u';') continue;
      const char16_t first = cursor.peek();
      if (first == u'[') {
        if (!keyLine(cursor)) return false;
      } else if (first == u'"' || first == u'@') {
        if (!valueLine(cursor)) return false;
      } else {
        return fail("expected [key], \"name\"=..., @=... or a ; comment");
      }
    }
    // No key line follows the last key, so it is handed over here, but not when the reading broke
    // off on a fault.
    return !lines_.failed() && emit();
  }

 private:
  bool fail(std::string reason) {
    if (lines_.failed()) return false;  // the reader said why
    error_->line = lines_.number();
    error_->reason = std::move(reason);
    return false;
  }

  // Hands the key read so far, with its values, to the caller.
  bool emit() {
    if (!haveKey_) return true;
    // Cleared first, so that a key is not handed over twice.
    haveKey_ = false;
    if (each_(key_)) return true;
    error_->line = 0;
    error_->reason.clear();
    return false;
  }

  bool keyLine(Cursor& cursor) {
    std::u16string_view text = cursor.line.substr(cursor.at + 1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // Key names may hold ']', so the key ends at the line's last one.
    if (text.empty() || text.back() != u']') return fail("key line does not end with ]");
    text.remove_suffix(1);
    // The previous key goes out before this line's path is checked, so the sink may already have
    // acted on it when this line turns out to be faulty.
    if (!emit()) return false;
    KeyEntry& key = key_;
    // Starts from a fresh entry, or the previous key's values and remove flag would carry over.
    key = KeyEntry();
    key.line = lines_.number();
    // "[-HKCU\Software\X]" sets remove and leaves "HKCU\Software\X" to be split.
    if (!text.empty() && text.front() == u'-') {
      key.remove = true;
      text.remove_prefix(1);
    }
    std::string reason;
    if (!splitKeyPath(text, &key.root, &key.path, &reason)) return fail(reason);
    // Without the minus sign an empty path is accepted: the values below "[HKCU]" then belong to
    // the root itself.
    if (key.remove && key.path.empty()) return fail("a root key cannot be deleted");
    haveKey_ = true;
    return true;
  }

  bool valueLine(Cursor& cursor) {
    if (!haveKey_) return fail("value before the first [key] line");
    if (key_.remove) return fail("value under a key that is being deleted");
    ValueEntry value;
    // Taken now because continuation lines move the reader on; errors met later in applying the
    // value thus name the line where it starts.
    value.line = lines_.number();
    if (cursor.peek() == u'@') {
      // The name stays empty, which stands for the unnamed value.
      ++cursor.at;
    } else if (!quoted(cursor, &value.name)) {
      return false;
    }
    cursor.skipSpace();
    if (cursor.atEnd() || cursor.peek() != u'=') return fail("expected = after the value name");
    ++cursor.at;
    cursor.skipSpace();
    if (!valueData(cursor, &value)) return false;
    // Values keep the file's order and repeated names are not merged, so a sink that applies them
    // in turn ends with the last one.
    key_.values.push_back(std::move(value));
    return true;
  }

  // Chooses the form of the data by how it begins. Words match in any ASCII case, so "DWORD:"
  // works too, but a blank before the colon does not.
  bool valueData(Cursor& cursor, ValueEntry* value) {
    if (!cursor.atEnd() && cursor.peek() == u'"') return stringData(cursor, value);
    if (!cursor.atEnd() && cursor.peek() == u'-') {
      ++cursor.at;
      if (!cursor.restIsEmpty()) return fail("unexpected text after -");
      // Type and data keep their defaults, as a removal uses neither.
      value->remove = true;
      return true;
    }
    if (cursor.take(u"dword:")) return dwordData(cursor, value);
    if (cursor.take(u"hex:")) {
      value->type = platform::kRegBinary;
      return hexBytes(cursor, value);
    }
    if (cursor.take(u"hex(")) return typedHexData(cursor, value);
    return fail("expected \"text\", dword:, hex:, hex(N): or - after =");
  }

  // "text": a REG_SZ with its terminator.
  bool stringData(Cursor& cursor, ValueEntry* value) {
    std::u16string text;
    if (!quoted(cursor, &text)) return false;
    if (!cursor.restIsEmpty()) return fail("unexpected text after the string");
    value->type = platform::kRegSz;
    text.push_back(u'\0');
    // "ab" becomes the bytes 61 00 62 00 00 00, and an empty string the two bytes of its
    // terminator.
    return putUnits(text, value);
  }

  // Up to 8 hex digits; *digits says how many there were. False, with tooLong as the
  // reason, at a ninth.
  bool hexNumber(Cursor& cursor, std::uint32_t* number, std::size_t* digits, const char* tooLong) {
    *number = 0;
    *digits = 0;
    // Stops at the first character that is not a hex digit and leaves it to the caller. "1f" goes
    // from 0 to 1 to 0x1f, with *digits at 2.
    for (; !cursor.atEnd() && hexDigit(cursor.peek()) >= 0; ++cursor.at, ++*digits) {
      // Eight digits fill the 32 bits, and a ninth would push the first one out. Leading zeros
      // count as digits too.
      if (*digits == 8) return fail(tooLong);
      *number = (*number << 4) | static_cast<std::uint32_t>(hexDigit(cursor.peek()));
    }
    return true;
  }

  // dword:N, N in hex: a REG_DWORD, little-endian.
  bool dwordData(Cursor& cursor, ValueEntry* value) {
    std::uint32_t number = 0;
    std::size_t digits = 0;
    if (!hexNumber(cursor, &number, &digits, "dword value has more than 8 hex digits")) return false;
    if (digits == 0) return fail("dword: needs 1 to 8 hex digits");
    if (!cursor.restIsEmpty()) return fail("unexpected text after the dword value");
    value->type = platform::kRegDword;
    // dword:12345678 is stored as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) value->data.push_back(static_cast<std::uint8_t>(number >> shift));
    return true;
  }

  // hex(N):bytes, N the type in hex; REGEDIT4's text types widened to UTF-16.
  bool typedHexData(Cursor& cursor, ValueEntry* value) {
    std::uint32_t type = 0;
    std::size_t digits = 0;
    if (!hexNumber(cursor, &type, &digits, "hex(N): type has more than 8 hex digits")) return false;
    if (digits == 0 || !cursor.take(u"):")) return fail("expected hex(N): with N in hex");
    value->type = type;
    if (!hexBytes(cursor, value)) return false;
    // Widened only once all the bytes are in, since a line continuation may fall in the middle of
    // a UTF-8 character.
    if (narrow_ && (type == platform::kRegExpandSz || type == platform::kRegMultiSz)) return widenNarrowText(value);
    return true;
  }

  // Comma-separated bytes of one or two hex digits, continued on the next line after
  // a "\" that ends a line.
  bool hexBytes(Cursor& cursor, ValueEntry* value) {
    // In "0a,\" followed by "0b", the comma sets this, the continuation keeps it set, and 0b
    // clears it. "0a 0b" fails because it is still clear at the second byte.
    bool needByte = true;  // at the start or after a comma
    while (true) {
      cursor.skipSpace();
      // The data may end before its first byte: "hex:" alone gives a value with empty data.
      if (cursor.atEnd() || cursor.peek() == u';') break;
      if (cursor.peek() == u'\\') {
        ++cursor.at;
        if (!cursor.restIsEmpty()) return fail("unexpected text after \\");
        if (!needByte) return fail("expected , before the line continuation");
        // If the next line failed to decode, fail keeps the reader's reason in place of this one.
        if (!lines_.next(&cursor.line)) return fail("file ends after a line continuation");
        cursor.at = 0;
        continue;
      }
      if (!needByte) return fail("expected , between hex bytes");
      const int high = hexDigit(cursor.peek());
      if (high < 0) return fail("bad hex byte");
      ++cursor.at;
      int byte = high;
      // A single digit is a whole byte: "a" gives 0x0a, while "1f" gives 0x1f.
      if (!cursor.atEnd() && hexDigit(cursor.peek()) >= 0) {
        byte = (high << 4) | hexDigit(cursor.peek());
        ++cursor.at;
      }
      if (!cursor.atEnd() && hexDigit(cursor.peek()) >= 0)
        return fail("bad hex byte (more than 2 digits)");
      // The size is handed on as a 32-bit number when the value is set, so longer data would be
      // cut short there.
      if (value->data.size() >= std::numeric_limits<std::uint32_t>::max())
        return fail("value data too large");
      value->data.push_back(static_cast<std::uint8_t>(byte));
      cursor.skipSpace();
      if (!cursor.atEnd() && cursor.peek() == u',') {
        ++cursor.at;
        needByte = true;
      } else {
        needByte = false;
      }
    }
    return true;
  }

  // "text" with the escapes \\ and \"; the cursor ends after the closing quote.
  bool quoted(Cursor& cursor, std::u16string* text) {
    // The caller has already seen the quote, so the cursor stands on it.
    ++cursor.at;  // opening quote
    while (true) {
      // A string has to close on its own line; only hex data can be continued.
      if (cursor.atEnd()) return fail("unterminated string (missing closing \")");
      const char16_t c = cursor.peek();
      ++cursor.at;
      if (c == u'"') return true;
      if (c == u'\\') {
        if (cursor.atEnd()) return fail("unterminated string (missing closing \")");
        const char16_t escaped = cursor.peek();
        // "C:\\dir" reads as C:\dir, while a single backslash before the d is refused.
        if (escaped != u'\\' && escaped != u'"')
          return fail("unknown escape in string (only \\\\ and \\\" are allowed)");
        ++cursor.at;
        text->push_back(escaped);
      } else {
        text->push_back(c);
      }
    }
  }

  // Replaces the value's data with the units, low byte first.
  bool putUnits(const std::u16string& units, ValueEntry* value) {
    // Each unit takes two bytes, so half the 32-bit limit keeps the byte count within it.
    if (units.size() > std::numeric_limits<std::uint32_t>::max() / 2)
      return fail("value data too large");
    value->data.clear();
    value->data.reserve(units.size() * 2);
    for (char16_t unit : units) {
      value->data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      value->data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return true;
  }

  // REGEDIT4 keeps hex(2) and hex(7) as narrow text; the registry holds UTF-16.
  bool widenNarrowText(ValueEntry* value) {
    std::u16string units;
    std::size_t bad = 0;
    // The length is passed along, so NULs inside the text are kept: 61 00 becomes 61 00 00 00.
    if (!utf8ToUtf16(reinterpret_cast<const char*>(value->data.data()), value->data.size(),
                     &units, &bad))
      return fail("hex(" + std::to_string(value->type) + ") data is not valid UTF-8 text");
    return putUnits(units, value);
  }

  LineReader& lines_;
  bool narrow_;
  const KeySink& each_;
  ParseError* error_;
  KeyEntry key_;  // the key being read: only one is held at a time
  bool haveKey_ = false;
};

}  // namespace

bool parseRegFile(const std::string& bytes, const KeySink& each, ParseError* error) {
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  // UTF-16 is recognized by its byte order mark alone; a file without a mark is read as UTF-8.
  const bool utf16 = bytes.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE;
  std::size_t start = 0;
  if (utf16) {
    // LineReader takes UTF-16 bytes in pairs, so an odd one at the end would be dropped without
    // notice.
    if (bytes.size() % 2 != 0) {
      error->line = 1;
      error->reason = "UTF-16 file with an odd number of bytes";
      return false;
    }
    start = 2;
  } else if (bytes.size() >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
    error->line = 1;
    error->reason = "UTF-16 big-endian files are not supported (use UTF-16LE or UTF-8)";
    return false;
  } else if (bytes.size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
    start = 3;
  }

  LineReader lines(bytes, start, utf16, error);
  std::u16string_view header;
  // An empty file also makes next return false, but without a fault; its empty header is then
  // refused below.
  if (!lines.next(&header) && lines.failed()) return false;
  // A copy, so that the trimming leaves the reader's line alone.
  std::u16string trimmed(header);
  while (!trimmed.empty() && isSpace(trimmed.back())) trimmed.pop_back();
  const bool narrow = trimmed == kHeader4;
  if (trimmed != kHeader5 && !narrow) {
    error->line = 1;
    error->reason =
        "not a registry file: the first line must be \"Windows Registry Editor Version 5.00\" "
        "or \"REGEDIT4\"";
    return false;
  }
  if (narrow && utf16) {
    error->line = 1;
    error->reason = "REGEDIT4 files are narrow text, not UTF-16";
    return false;
  }
  return Parser(lines, narrow, each, error).run();
}

// Collects the keys for a caller that wants them all at once. After a failure *keys still holds
// those completed before the fault.
bool parseRegFile(const std::string& bytes, std::vector<KeyEntry>* keys, ParseError* error) {
  keys->clear();
  return parseRegFile(
      bytes,
      [keys](const KeyEntry& key) {
        // Copied, because the parser reuses its entry for the next key.
        keys->push_back(key);
        return true;
      },
      error);
}

}  // namespace reg
