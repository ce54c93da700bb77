// Names and paths: case folding, order, surrogates, path splitting, the narrow services.

#include "store/names.h"
#include "test/native/check.h"

using namespace platform;
using namespace native_test;

namespace {

// Keys are created through one handle and read back two ways: by listing, which shows order and
// kept spelling, and by opening under another case, which shows that lookup folds. The names are
// created out of order on purpose.
void testSubkeyOrderAndCase() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Order", 0, kKeyAllAccess, &k), kSuccess);
  for (const char16_t* n : {u"beta", u"Alpha", u"_x", u"gamma", u"Caf\u00E9", u"ALPHA2"}) {
    Key c;
    EQ(RegCreateKeyExW(k, n, 0, kKeyRead, &c), kSuccess);
    RegCloseKey(c);
  }
  // "_" is 0x5F, above A-Z (0x41-0x5A) but below a-z. Its place after "gamma" therefore depends on
  // folding up; folding down would put it first.
  Names expected = {u"Alpha", u"ALPHA2", u"beta", u"Caf\u00E9", u"gamma", u"_x"};  // by upper case
  CHECK(subkeys(k) == expected);
  EQ(openRc(k, u"CAF\u00C9"), kSuccess);  // é and É are one name
  EQ(openRc(k, u"caf\u00E9"), kSuccess);
  EQ(openRc(k, u"cafe"), kErrorFileNotFound);
  Key again;
  EQ(RegCreateKeyExW(k, u"BETA", 0, kKeyRead, &again), kSuccess);  // opens, keeps "beta"
  RegCloseKey(again);
  CHECK(subkeys(k) == expected);
  // Value names fold the same way; surrogates stay as they are.
  EQ(setRaw(k, u"\u00C9t\u00E9", kRegBinary, "1"), kSuccess);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(k, u"\u00E9T\u00C9", nullptr, nullptr, &size), kSuccess);
  // U+1F600 is the pair 0xD83D 0xDE00, while lone is half a pair. valueNames compares them unit
  // for unit below, so neither may be replaced or merged with the other.
  std::u16string lone(1, 0xD800), pair = u"\U0001F600";
  EQ(setRaw(k, lone.c_str(), kRegBinary, "2"), kSuccess);
  EQ(setRaw(k, pair.c_str(), kRegBinary, "3"), kSuccess);
  EQ(RegQueryValueExW(k, lone.c_str(), nullptr, nullptr, &size), kSuccess);
  Names values = {u"\u00C9t\u00E9", lone, pair};
  CHECK(valueNames(k) == values);
  RegCloseKey(k);
}
TEST("subkey order and case", testSubkeyOrderAndCase);

void testPaths() {
  // The single tree that the table below is opened against; no row creates anything.
  EQ(setSz(kCurrentUser, u"P\\Q\\R", u"v", u"x"), kSuccess);
  struct Case {
    std::u16string path;
    std::int32_t rc;
  } cases[] = {
      {u"P\\Q\\R", kSuccess},
      {u"p\\q\\r\\", kSuccess},
      {u"P\\\\Q\\R", kSuccess},
      {u"P\\Q\\R\\\\", kSuccess},
      {u"\\P\\Q", kErrorBadPathname},
      {u"P\\" + std::u16string(256, u'a'), kErrorBadPathname},
      {u"P\\" + std::u16string(255, u'a'), kErrorFileNotFound},
      {u"P\\Q\\S", kErrorFileNotFound},
      {u"", kSuccess},
  };
  // Doubled and trailing separators are skipped, so four spellings reach P\Q\R, but a leading one
  // is refused. A part of 256 units is a bad path, while 255 is legal and merely not found.
  for (const Case& c : cases) EQ(openRc(kCurrentUser, c.path.c_str()), c.rc);
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"\\Lead", 0, kKeyRead, &k), kErrorBadPathname);
  // k has no value before the failed create, so this holds when the service itself stores
  // Key::none on failure.
  EQ(k, Key::none);
  std::u16string longest = u"P\\" + std::u16string(255, u'b');
  EQ(RegCreateKeyExW(kCurrentUser, longest.c_str(), 0, kKeyRead, &k), kSuccess);
  RegCloseKey(k);
  CHECK(getSz(kCurrentUser, u"P\\Q\\R", u"v") == u"x");
}
TEST("paths", testPaths);

// The split kept answers for the very same text alone: a text that goes on past the
// last one, ends before it or differs in its last unit is split and folded anew.
void testSplitKept() {
  using store::Fold;
  using store::Status;
  struct Step {
    const char16_t* text;
    Status status;
    std::vector<std::u16string> parts;
  } steps[] = {
      {u"Software\\Tool", Status::ok, {u"Software", u"Tool"}},
      {u"Software\\Tool", Status::ok, {u"Software", u"Tool"}},
      {u"Software\\Tool\\Sub", Status::ok, {u"Software", u"Tool", u"Sub"}},
      {u"Software\\Too", Status::ok, {u"Software", u"Too"}},
      {u"Software\\Tom", Status::ok, {u"Software", u"Tom"}},
      {u"\\Software", Status::badPath, {}},
      {u"\\Software", Status::badPath, {}},
      {u"Software", Status::ok, {u"Software"}},
      {u"", Status::ok, {}},
      {nullptr, Status::ok, {}},
      {u"\u00e9t\u00e9\\\\b\\", Status::ok, {u"\u00e9t\u00e9", u"b"}},
  };
  // One object serves all the steps, so the order of the rows matters: each text meets what the
  // row before it left behind. "Software\Too" after "Software\Tool\Sub" is the shorter case, and
  // "Tom" after "Too" the changed last unit.
  store::SplitPath path;
  for (const Step& step : steps) {
    CHECK(path.split(step.text) == step.status);
    if (step.status != Status::ok) continue;
    CHECK(std::vector<std::u16string>(path.parts().begin(), path.parts().end()) == step.parts);
    // Going back to table after library shows that a result kept for one fold is not handed out
    // for the other.
    for (Fold fold : {Fold::table, Fold::library, Fold::table}) {
      std::string folded;
      // The expected bytes come from the parts, each closed by one backslash, so the doubled and
      // trailing separators of the last row leave no trace in them.
      for (const std::u16string& part : step.parts) folded += store::foldedBytes(part + u"\\", fold);
      CHECK(path.folded(fold) == folded);
    }
  }
}
TEST("a split kept for the same text", testSplitKept);

// Everything is written as UTF-16 and read back through the narrow calls, so sizes change on the
// way: text is counted in UTF-8 bytes, binary data stays as stored.
void testNarrowServices() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Narrow\\\u00DCn\u00EFcode", 0, kKeyAllAccess, &k), kSuccess);
  std::u16string text = u"h\u00E9llo";
  EQ(setRaw(k, u"na\u00EFve", kRegSz,
            std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2)),
     kSuccess);
  // The explicit count of 5 keeps the embedded zeros: a, 0, b, 0, 0. Those 10 stored bytes come
  // back below as 5.
  std::u16string multi(u"a\0b\0\0", 5);
  EQ(setRaw(k, u"multi", kRegMultiSz,
            std::string(reinterpret_cast<const char*>(multi.data()), multi.size() * 2)),
     kSuccess);
  EQ(setRaw(k, u"bin", kRegBinary, "\xC3\xA9"), kSuccess);
  RegCloseKey(k);
  // The literal is split before "code" because c is a hex digit and would otherwise join the \xAF
  // escape.
  EQ(RegOpenKeyExA(kCurrentUser, "Narrow\\\xC3\x9Cn\xC3\xAF" "code", 0, kKeyRead, &k), kSuccess);
  std::uint32_t keys = 0, values = 0;
  EQ(RegQueryInfoKeyA(k, &keys, &values), kSuccess);
  EQ(values, 3u);
  char name[16];
  std::uint8_t data[16];
  std::uint32_t n = 16, size = 16, type = 0;
  EQ(RegEnumValueA(k, 0, name, &n, &type, data, &size), kSuccess);
  CHECK(std::string(name) == "na\xC3\xAFve");
  EQ(n, 6u);
  EQ(type, kRegSz);
  EQ(size, 7u);  // h, é (2 bytes), l, l, o, terminator
  CHECK(std::string(reinterpret_cast<char*>(data), size) == std::string("h\xC3\xA9llo\0", 7));
  // Both counts are in-out: they carry the room in and the length out, so they are set again
  // before the calls that depend on them.
  n = 16, size = 16;
  EQ(RegEnumValueA(k, 1, name, &n, nullptr, data, &size), kSuccess);
  CHECK(std::string(reinterpret_cast<char*>(data), size) == std::string("a\0b\0\0", 5));
  n = 16, size = 16;
  EQ(RegEnumValueA(k, 2, name, &n, &type, data, &size), kSuccess);
  CHECK(std::string(reinterpret_cast<char*>(data), size) == "\xC3\xA9");  // raw bytes
  n = 6, size = 16;
  EQ(RegEnumValueA(k, 0, name, &n, &type, data, &size), kErrorMoreData);  // 6 bytes + terminator
  // The stored text takes 12 bytes, yet the size reported with the failure is 7, the length after
  // conversion and what a second call would need.
  n = 16, size = 6;
  EQ(RegEnumValueA(k, 0, name, &n, &type, data, &size), kErrorMoreData);
  EQ(size, 7u);
  n = 16;
  EQ(RegEnumValueA(k, 3, name, &n, &type, data, &size), kErrorNoMoreItems);
  RegCloseKey(k);
}
TEST("narrow services", testNarrowServices);

}  // namespace
