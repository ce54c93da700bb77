#include "tools/reg_writer.h"

#include <algorithm>

#include "tools/reg_root.h"
#include "tools/reg_text.h"

namespace reg {

namespace {

// regedit breaks a hex line once it reaches this many characters.
constexpr std::size_t kHexLineWidth = 77;

constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

bool hasLineBreak(const std::u16string& text) {
  return text.find_first_of(u"\r\n") != std::u16string::npos;
}

void appendEscaped(std::u16string* out, const std::u16string& text) {
  out->push_back(u'"');
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out->push_back(u'\\');
    out->push_back(c);
  }
  out->push_back(u'"');
}

void appendHex(std::u16string* out, std::uint32_t number, int minimumDigits) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  char16_t digits[8];
  int count = 0;
  do {
    digits[count++] = kDigits[number & 0xF];
    number >>= 4;
  } while (number != 0 || count < minimumDigits);
  while (count > 0) out->push_back(digits[--count]);
}

struct NameScan {
  bool lineBreak;
  bool nul;
  bool surrogate;
};

// One pass, in integers so that the compiler vectorizes it: a header holds the whole
// path, so on a deep tree this reads most of what the export writes.
NameScan scanName(const std::u16string& name) {
  unsigned lineBreak = 0;
  unsigned nul = 0;
  unsigned surrogate = 0;
  const char16_t* units = name.data();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned c = units[i];
    lineBreak |= unsigned(c == u'\r') | unsigned(c == u'\n');
    nul |= unsigned(c == 0);
    surrogate |= unsigned(c - 0xD800u < 0x800u);
  }
  return {lineBreak != 0, nul != 0, surrogate != 0};
}

}  // namespace

RegWriter::RegWriter(bool forUtf8, std::FILE* out) : RegWriter(forUtf8) { out_ = out; }

RegWriter::RegWriter(bool forUtf8) : forUtf8_(forUtf8) {
  if (!forUtf8_) {
    text_.push_back(u'\uFEFF');
    flush();
  }
}

void RegWriter::header() {
  text_ += u"Windows Registry Editor Version 5.00\n\n";
  flush();
}

void RegWriter::endKey() {
  text_.push_back(u'\n');
  flush();
}

bool RegWriter::writable(const std::u16string& name, std::string* reason) const {
  const NameScan scan = scanName(name);
  if (scan.lineBreak) {
    *reason = "a name holds a line break, which .reg text cannot hold";
    return false;
  }
  if (scan.nul) {
    *reason = "a name holds a NUL character, which .reg text cannot hold";
    return false;
  }
  if (forUtf8_ && scan.surrogate && !isValidUtf16(name)) {
    *reason = "a name holds an unpaired surrogate, which UTF-8 cannot hold (use --utf16)";
    return false;
  }
  return true;
}

bool RegWriter::key(platform::Key root, const std::u16string& path, std::string* reason) {
  if (!writable(path, reason)) return false;
  text_.push_back(u'[');
  text_ += rootName(root);
  if (!path.empty()) {
    text_.push_back(u'\\');
    text_ += path;
  }
  text_ += u"]\n";
  flush();
  return true;
}

// A REG_SZ goes out as "text" when that reads back to the same bytes: whole units, one
// terminator at the very end and no other, nothing that would break the line.
bool RegWriter::asText(std::uint32_t type, const std::uint8_t* data, std::size_t size,
                       std::u16string* text) const {
  if (type != platform::kRegSz || size < 2 || size % 2 != 0) return false;
  text->clear();
  for (std::size_t i = 0; i + 2 < size; i += 2)
    text->push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  if (data[size - 2] != 0 || data[size - 1] != 0) return false;
  if (text->find(u'\0') != std::u16string::npos || hasLineBreak(*text)) return false;
  return !forUtf8_ || isValidUtf16(*text);
}

bool RegWriter::value(const std::u16string& name, std::uint32_t type, const std::uint8_t* data,
                      std::size_t size, std::string* reason) {
  if (!writable(name, reason)) return false;
  if (name.empty()) {
    text_ += u"@";
  } else {
    appendEscaped(&text_, name);
  }
  text_.push_back(u'=');

  std::u16string text;
  if (asText(type, data, size, &text)) {
    appendEscaped(&text_, text);
  } else if (type == platform::kRegDword && size == 4) {
    text_ += u"dword:";
    appendHex(&text_, data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24),
              8);
  } else {
    if (type == platform::kRegBinary) {
      text_ += u"hex:";
    } else {
      text_ += u"hex(";
      appendHex(&text_, type, 1);
      text_ += u"):";
    }
    std::size_t lineLength = text_.size();  // the entry is this one line so far
    for (std::size_t i = 0; i < size; ++i) {
      appendHex(&text_, data[i], 2);
      if (i + 1 == size) break;
      text_.push_back(u',');
      lineLength += 3;
      if (lineLength >= kHexLineWidth) {
        text_ += u"\\\n  ";
        lineLength = 2;
      }
    }
  }
  text_.push_back(u'\n');
  flush();
  return true;
}

// Encodes the entry into the last chunk, or a new one when the entry might not fit,
// so that no chunk grows by copying.
void RegWriter::flush() {
  const std::size_t most = text_.size() * (forUtf8_ ? 3 : 4);
  if (out_ != nullptr && !chunks_.empty() && chunks_.back().capacity() - chunks_.back().size() < most) {
    std::string& full = chunks_.back();  // written out, and its room used again
    if (!failed_ && std::fwrite(full.data(), 1, full.size(), out_) != full.size()) failed_ = true;
    full.clear();
    if (full.capacity() < most) full.reserve(most);
  }
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < most) {
    chunks_.emplace_back();
    chunks_.back().reserve(std::max(kChunkBytes, most));
  }
  std::string& out = chunks_.back();
  if (forUtf8_) {
    char16_t all = 0;
    for (char16_t unit : text_) all |= unit;
    if (all < 0x80) {  // most entries are ASCII, and those need no encoding
      const std::size_t count = text_.size();
      const char16_t* from = text_.data();
      out.resize(out.size() + count);
      char* to = &out[out.size() - count];
      for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<char>(from[i]);
    } else {
      utf16ToUtf8(text_, &out);  // every name and text was checked on the way in
    }
  } else {
    const auto put = [&out](char16_t unit) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>(unit >> 8));
    };
    for (char16_t unit : text_) {
      if (unit == u'\n') put(u'\r');
      put(unit);
    }
  }
  text_.clear();
}

bool RegWriter::finish() {
  if (out_ == nullptr) return false;
  if (!failed_ && !writeTo(out_)) failed_ = true;
  chunks_.clear();
  return std::fflush(out_) == 0 && !failed_;
}

bool RegWriter::writeTo(std::FILE* file) const {
  for (const std::string& chunk : chunks_) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) return false;
  }
  return true;
}

}  // namespace reg
