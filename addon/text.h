// Text as the add-on carries it, and the UTF-8 <-> UTF-16 conversions between the
// engine's strings and the registry's.
#pragma once

#include <string>

using WideText = std::u16string;  // UTF-16 code units, may hold U+0000
using Utf8Text = std::string;     // UTF-8 bytes (ANSI bytes in the listing), may hold zero bytes

// Invalid input comes out as U+FFFD; an impossible conversion gives empty text.
WideText toWide(const Utf8Text& text);
WideText toWide(const char* bytes, std::size_t count);
Utf8Text toUtf8(const WideText& text);
