// Text conversions and environment expansion, which need no storeDir.
#include <cstdlib>
#include <cstring>

#include "test/native/check.h"

using namespace platform;
using namespace native_test;

namespace {

// Each case goes through the conversion twice, first to count units and then to fill a buffer, and
// both answers must agree. Malformed input yields one U+FFFD per maximal invalid subpart: E2 82 is
// a valid start cut short, so it gives one, while in F0 80 80 the second byte is below the 0x90
// that F0 requires, so each byte gives its own. Literals are split before a letter such as "a"
// because a hex escape would otherwise swallow it.
void testUtf8Decoding() {
  struct Case {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xE2\x82" "a", u"\uFFFDa"},
      {"\xF0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80\xBF", u"\uFFFD\uFFFD"},
      {"\xFF" "a\xFE", u"\uFFFDa\uFFFD"},
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF" "A", u"\uFFFD\uFFFD\uFFFD\uFFFDA"},
  };
  for (const Case& c : cases) {
    char16_t out[16] = {};
    int n = static_cast<int>(std::strlen(c.bytes));
    EQ(MultiByteToWideChar(kCodePageUtf8, 0, c.bytes, n, nullptr, 0),
       static_cast<int>(c.units.size()));
    int got = MultiByteToWideChar(kCodePageUtf8, 0, c.bytes, n, out, 16);
    // The guard keeps a negative result from becoming a huge string length; a failed call compares
    // as empty text.
    CHECK(std::u16string(out, got > 0 ? got : 0) == c.units);
  }
}
TEST("utf-8 decoding", testUtf8Decoding);

void testUtf8Encoding() {
  struct Case {
    std::u16string units;
    const char* bytes;
  } cases[] = {
      {u"abc", "abc"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, 0xD800), "\xEF\xBF\xBD"},
      {std::u16string(1, 0xDC00) + u"x", "\xEF\xBF\xBDx"},
      {std::u16string{0xD83D, u'a'}, "\xEF\xBF\xBD" "a"},
  };
  for (const Case& c : cases) {
    char out[16] = {};
    int n = static_cast<int>(c.units.size());
    EQ(WideCharToMultiByte(kCodePageUtf8, 0, c.units.data(), n, nullptr, 0),
       static_cast<int>(std::strlen(c.bytes)));
    int got = WideCharToMultiByte(kCodePageUtf8, 0, c.units.data(), n, out, 16);
    CHECK(std::string(out, got > 0 ? got : 0) == c.bytes);
  }
}
TEST("utf-8 encoding", testUtf8Encoding);

void testConversionLimits() {
  char16_t w[8];
  // The filler shows whether a call writes past the size it was given, here at w[3].
  for (char16_t& u : w) u = u'#';
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, "abcd", 4, w, 3), 0);  // too small
  EQ(w[3], u'#');
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, "ab", -1, w, 8), 3);  // terminator included
  EQ(w[2], u'\0');
  EQ(MultiByteToWideChar(1252, 0, "ab", 2, w, 8), 0);
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, "ab", 0, w, 8), 0);
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, nullptr, 2, w, 8), 0);
  // The explicit length keeps the zero byte inside the string; with a given count it converts like
  // any other byte.
  std::string withZero("a\0b", 3);
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, withZero.data(), 3, w, 8), 3);
  char n[8];
  std::memset(n, '#', sizeof n);
  // Two units of two bytes each need four bytes, so a size of three must fail and leave n[3]
  // alone.
  EQ(WideCharToMultiByte(kCodePageUtf8, 0, u"\u00E9\u00E9", 2, n, 3), 0);
  EQ(n[3], '#');
  EQ(WideCharToMultiByte(kCodePageUtf8, 0, u"\u00E9", -1, n, 8), 3);
  EQ(n[2], '\0');
}
TEST("conversion limits", testConversionLimits);

// Names match without regard to case, and a replaced value is not expanded again, as STORE_TEST_B
// shows. The percent sign that closes an undefined name does not open the next one, so the text
// after it stays literal.
void testExpansion() {
  setenv("STORE_TEST_A", "alpha", 1);
  setenv("STORE_TEST_B", "%STORE_TEST_A%", 1);
  setenv("Store_Test_Mixed", "mixed", 1);
  unsetenv("STORE_TEST_UNDEFINED");
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"x%STORE_TEST_A%y", u"xalphay"},
      {u"%store_test_a%", u"alpha"},
      {u"%Store_Test_Mixed%", u"mixed"},
      {u"%STORE_TEST_MIXED%", u"mixed"},
      {u"%STORE_TEST_UNDEFINED%", u"%STORE_TEST_UNDEFINED%"},
      {u"%STORE_TEST_UNDEFINED%STORE_TEST_A%", u"%STORE_TEST_UNDEFINED%STORE_TEST_A%"},
      {u"%%", u"%%"},
      {u"100%", u"100%"},
      {u"%STORE_TEST_A", u"%STORE_TEST_A"},
      {u"%STORE_TEST_B%", u"%STORE_TEST_A%"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    char16_t out[64];
    std::uint32_t n = ExpandEnvironmentStringsW(c.in.c_str(), out, 64);
    EQ(n, c.out.size() + 1);
    CHECK(std::u16string(out) == c.out);
  }
  char16_t small[6];
  for (char16_t& u : small) u = u'#';
  // The full result "alphaxyz" is 8 units plus a terminator, so 9 is returned although only 4 fit.
  EQ(ExpandEnvironmentStringsW(u"%STORE_TEST_A%xyz", small, 4), 9u);
  EQ(small[4], u'#');
  EQ(ExpandEnvironmentStringsW(u"%STORE_TEST_A%", nullptr, 0), 6u);
  EQ(ExpandEnvironmentStringsW(nullptr, small, 4), 0u);
}
TEST("environment expansion", testExpansion);

}  // namespace
