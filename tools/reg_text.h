// Strict UTF-8 <-> UTF-16 for .reg files: an import rejects bad bytes instead of
// guessing, and an export writes back exactly the code units it read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reg {

// Appends the decoded units to *out. On an invalid sequence returns false with
// *errorOffset at its first byte; *out then holds everything decoded before it.
bool utf8ToUtf16(const char* bytes, std::size_t size, std::u16string* out,
                 std::size_t* errorOffset);

// Appends the encoding of text to *out; false when text holds an unpaired surrogate.
bool utf16ToUtf8(const std::u16string& text, std::string* out);

// True when text has no unpaired surrogate, so that it can be written as UTF-8.
bool isValidUtf16(const std::u16string& text);

// The value of an ASCII hex digit, or -1.
int hexDigit(char32_t c);

// Whether a and b are the same text but for the case of ASCII letters.
bool sameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace reg
