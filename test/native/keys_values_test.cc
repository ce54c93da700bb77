// Keys and values: types, sizes, buffers, handles and their rights, the classes root, deleting.

#include "test/native/check.h"

using namespace platform;
using namespace native_test;

namespace {

// Every call here only reads or deletes, so none of them has a reason to make the store. A root
// opens even with no hive behind it, while a key or value below it is reported as not found.
void testMissingStoreReadsEmpty() {
  useStore(base + "/missing/deeper");
  Key k = Key::none;
  EQ(RegOpenKeyExW(kCurrentUser, nullptr, 0, kKeyRead, &k), kSuccess);
  CHECK(k != Key::none);
  // Preset to 9 so that a call that succeeds without filling its outputs fails the zero checks
  // below.
  std::uint32_t keys = 9, values = 9;
  EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
  EQ(keys, 0u);
  EQ(values, 0u);
  char16_t name[10];
  std::uint32_t n = 10;
  EQ(RegEnumKeyExW(k, 0, name, &n), kErrorNoMoreItems);
  EQ(RegCloseKey(k), kSuccess);
  EQ(openRc(kCurrentUser, u"Software"), kErrorFileNotFound);
  EQ(openRc(kLocalMachine, u""), kSuccess);
  EQ(openRc(kClassesRoot, nullptr), kSuccess);
  EQ(openRc(kClassesRoot, u".txt"), kErrorFileNotFound);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(kCurrentUser, u"x", nullptr, nullptr, &size), kErrorFileNotFound);
  EQ(RegDeleteValueW(kCurrentUser, u"x"), kErrorFileNotFound);
  // With a null path the root itself is emptied, which succeeds with nothing to remove; a named
  // subkey has to exist.
  EQ(RegDeleteTreeW(kCurrentUser, nullptr), kSuccess);
  EQ(RegDeleteTreeW(kCurrentUser, u"Software"), kErrorFileNotFound);
  // Looks at the parent of the store directory, so a path made only halfway is caught too.
  CHECK(!exists(base + "/missing"));
}
TEST("missing store reads empty", testMissingStoreReadsEmpty);

void testValuesAndTypes() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Software\\Types", 0, kKeyAllAccess, &k), kSuccess);
  struct Case {
    const char16_t* name;
    std::uint32_t type;
    // Built with explicit lengths in the table where bytes may be zero: from a bare literal, the
    // three zero bytes of "binary" would become an empty string.
    std::string data;
  } cases[] = {
      {u"none", kRegNone, std::string("\x01\x02", 2)},
      {u"qword", kRegQword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {u"dword", kRegDword, std::string("\xff\xff\xff\xff", 4)},
      {u"binary", kRegBinary, std::string("\0\0\0", 3)},
      {u"empty", kRegBinary, std::string()},
      {u"odd", 0x12345, "xyz"},
      {u"", kRegSz, std::string("d\0\0\0", 4)},
  };
  // All cases are written before the first is read back, so a write that damaged another value
  // shows in the second loop. The table's order is also the creation order expected further down.
  for (const Case& c : cases) EQ(setRaw(k, c.name, c.type, c.data), kSuccess);
  for (const Case& c : cases) {
    std::uint8_t buf[16];
    std::uint32_t type = 0, size = sizeof buf;
    EQ(RegQueryValueExW(k, c.name, &type, buf, &size), kSuccess);
    EQ(type, c.type);
    CHECK(std::string(reinterpret_cast<char*>(buf), size) == c.data);
  }
  EQ(RegQueryValueExW(k, nullptr, nullptr, nullptr, nullptr), kSuccess);  // the unnamed value
  // Size query, too small a buffer, missing value.
  std::uint32_t type = 0, size = 0;
  // Without a buffer the call succeeds and only reports the size needed.
  EQ(RegQueryValueExW(k, u"qword", &type, nullptr, &size), kSuccess);
  EQ(size, 8u);
  std::uint8_t small[4];
  // The size goes in as the room in the buffer and comes out as the bytes the value needs, so it
  // is set again before each read: 4 in, 8 out for the qword. The type is cleared to show that it
  // is filled in even when the data does not fit.
  size = 4, type = 0;
  EQ(RegQueryValueExW(k, u"qword", &type, small, &size), kErrorMoreData);
  EQ(size, 8u);
  EQ(type, kRegQword);
  EQ(RegQueryValueExW(k, u"absent", &type, small, &size), kErrorFileNotFound);
  EQ(RegQueryValueExW(k, u"qword", &type, small, nullptr), kErrorInvalidParameter);
  // The longest name allowed is 16383 characters, not counting the terminator. It is deleted again
  // below to keep it out of the listing.
  std::u16string longest(16383, u'n'), tooLong(16384, u'n');
  EQ(setRaw(k, longest.c_str(), kRegBinary, "x"), kSuccess);
  EQ(setRaw(k, tooLong.c_str(), kRegBinary, "x"), kErrorInvalidParameter);
  EQ(RegDeleteValueW(k, longest.c_str()), kSuccess);
  // Creation order, and a replaced value keeps its place with its first spelling.
  EQ(setRaw(k, u"NONE", kRegDword, "abcd"), kSuccess);
  // Still seven names: "NONE" matched "none" regardless of case and added no eighth.
  Names expected = {u"none", u"qword", u"dword", u"binary", u"empty", u"odd", u""};
  CHECK(valueNames(k) == expected);
  // The replacement grew the value from 2 bytes to 4, which just fill the small buffer, and
  // changed its type as well.
  size = 4;
  EQ(RegQueryValueExW(k, u"none", &type, small, &size), kSuccess);
  EQ(type, kRegDword);
  EQ(RegDeleteValueW(k, u"Dword"), kSuccess);
  EQ(RegDeleteValueW(k, u"dword"), kErrorFileNotFound);
  std::uint32_t keys = 9, values = 9;
  EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
  EQ(keys, 0u);
  // The seven names less the deleted "dword".
  EQ(values, 6u);
  EQ(RegCloseKey(k), kSuccess);
}
TEST("values and types", testValuesAndTypes);

// A name's length counts the terminator going in but not coming out: "abcdef" needs 7 and returns
// 6, "child" needs 6 and returns 5. Each call overwrites these lengths, hence the resets in
// between.
void testEnumerationBuffers() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Enum", 0, kKeyAllAccess, &k), kSuccess);
  EQ(setRaw(k, u"abcdef", kRegBinary, "123456"), kSuccess);
  Key sub;
  EQ(RegCreateKeyExW(k, u"child", 0, kKeyRead, &sub), kSuccess);
  RegCloseKey(sub);
  char16_t name[8];
  std::uint8_t data[8];
  std::uint32_t n = 6, size = 8, type = 0;
  EQ(RegEnumValueW(k, 0, name, &n, &type, data, &size), kErrorMoreData);  // name needs 7
  n = 7;
  EQ(RegEnumValueW(k, 0, name, &n, &type, data, &size), kSuccess);
  EQ(n, 6u);
  EQ(size, 6u);
  EQ(type, kRegBinary);
  // Now the name fits and the data does not: 3 bytes offered, 6 reported as needed.
  n = 7, size = 3;
  EQ(RegEnumValueW(k, 0, name, &n, &type, data, &size), kErrorMoreData);
  EQ(size, 6u);
  n = 7;
  EQ(RegEnumValueW(k, 1, name, &n, &type, data, &size), kErrorNoMoreItems);
  n = 5;
  EQ(RegEnumKeyExW(k, 0, name, &n), kErrorMoreData);
  n = 6;
  EQ(RegEnumKeyExW(k, 0, name, &n), kSuccess);
  EQ(n, 5u);
  CHECK(std::u16string(name) == u"child");
  // n is still 5, too short for "child", but past the last index the end of the list is what gets
  // reported.
  EQ(RegEnumKeyExW(k, 1, name, &n), kErrorNoMoreItems);
  RegCloseKey(k);
}
TEST("enumeration buffers", testEnumerationBuffers);

void testHandlesAndAccess() {
  // Closing a root succeeds and does not end its use: keys are opened from kCurrentUser again
  // below.
  EQ(RegCloseKey(kCurrentUser), kSuccess);
  EQ(RegCloseKey(kClassesRoot), kSuccess);
  EQ(RegCloseKey(static_cast<Key>(12345)), kErrorInvalidHandle);
  EQ(RegCloseKey(Key::none), kErrorInvalidHandle);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(static_cast<Key>(777), u"", nullptr, nullptr, &size), kErrorInvalidHandle);
  EQ(RegOpenKeyExW(kCurrentUser, u"x", 0, kKeyRead, nullptr), kErrorInvalidParameter);
  Key w, r, q, e;
  EQ(RegCreateKeyExW(kCurrentUser, u"Acc\\Sub", 0, kKeySetValue, &w), kSuccess);
  CHECK(w != Key::none);
  EQ(setRaw(w, u"v", kRegDword, "abcd"), kSuccess);
  // The right to set values does not include reading them, not even their size.
  EQ(RegQueryValueExW(w, u"v", nullptr, nullptr, &size), kErrorAccessDenied);
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc", 0, kKeyRead | kKeyWow64_64Key, &r), kSuccess);
  EQ(setRaw(r, u"v", kRegDword, "abcd"), kErrorAccessDenied);
  CHECK(subkeys(r) == Names{u"Sub"});
  EQ(RegOpenKeyExW(r, u"sub", 0, kKeyQueryValue, &q), kSuccess);  // relative to an open key
  EQ(RegQueryValueExW(q, u"v", nullptr, nullptr, &size), kSuccess);
  char16_t name[8];
  std::uint32_t n = 8;
  EQ(RegEnumKeyExW(q, 0, name, &n), kErrorAccessDenied);
  // Rights come from the access asked for, not from the handle opened through: q may query but not
  // enumerate, e the reverse.
  EQ(RegOpenKeyExW(q, nullptr, 0, kKeyEnumerateSubKeys, &e), kSuccess);  // the key itself
  CHECK(e != q);
  EQ(RegQueryValueExW(e, u"v", nullptr, nullptr, &size), kErrorAccessDenied);
  Key made;
  EQ(RegCreateKeyExW(r, u"New", 0, kKeyRead, &made), kErrorAccessDenied);  // no create right
  for (Key k : {w, r, q, e}) EQ(RegCloseKey(k), kSuccess);
  EQ(RegCloseKey(w), kErrorInvalidHandle);

  // A handle opened after a close takes nothing of the closed one: not its number,
  // its rights or the listing it had read.
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc", 0, kKeyRead, &r), kSuccess);
  CHECK(subkeys(r) == Names{u"Sub"});
  EQ(RegCloseKey(r), kSuccess);
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc\\Sub", 0, kKeyRead, &q), kSuccess);
  CHECK(q != r);
  // Sub has no subkeys, so a listing left over from r would show up here as "Sub".
  CHECK(subkeys(q).empty());
  EQ(RegCloseKey(r), kErrorInvalidHandle);
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc", 0, kKeySetValue, &w), kSuccess);
  // r could enumerate this same key; w was opened only to set values.
  EQ(RegEnumKeyExW(w, 0, name, &n), kErrorAccessDenied);
  for (Key k : {q, w}) EQ(RegCloseKey(k), kSuccess);
}
TEST("handles and access", testHandlesAndAccess);

void testClassesRoot() {
  EQ(setSz(kLocalMachine, u"Software\\Classes\\.txt", u"", u"machine"), kSuccess);
  EQ(setSz(kLocalMachine, u"Software\\Classes\\.txt", u"Content", u"text/plain"), kSuccess);
  EQ(setSz(kLocalMachine, u"Software\\Classes\\MachineOnly", u"", u"m"), kSuccess);
  EQ(setSz(kCurrentUser, u"Software\\Classes\\.TXT", u"", u"user"), kSuccess);
  EQ(setSz(kCurrentUser, u"Software\\Classes\\UserOnly", u"", u"u"), kSuccess);
  CHECK(getSz(kClassesRoot, u".txt", u"") == u"user");
  // The merge is per value: the user copy of the key exists but lacks "Content", so the machine's
  // is read.
  CHECK(getSz(kClassesRoot, u".txt", u"Content") == u"text/plain");
  CHECK(getSz(kClassesRoot, u"MachineOnly", u"") == u"m");
  CHECK(getSz(kClassesRoot, u"UserOnly", u"") == u"u");
  EQ(openRc(kClassesRoot, u"Neither"), kErrorFileNotFound);
  // Writes: to the user copy where the key is there, else the machine copy.
  EQ(setSz(kClassesRoot, u".txt", u"New", u"1"), kSuccess);
  CHECK(getSz(kCurrentUser, u"Software\\Classes\\.txt", u"New") == u"1");
  EQ(setSz(kClassesRoot, u"MachineOnly", u"New", u"2"), kSuccess);
  CHECK(getSz(kLocalMachine, u"Software\\Classes\\MachineOnly", u"New") == u"2");
  EQ(setSz(kClassesRoot, u"Fresh\\Key", u"v", u"3"), kSuccess);
  CHECK(getSz(kLocalMachine, u"Software\\Classes\\Fresh\\Key", u"v") == u"3");
  EQ(openRc(kCurrentUser, u"Software\\Classes\\Fresh"), kErrorFileNotFound);
  // Merged listings.
  Key k;
  EQ(RegOpenKeyExW(kClassesRoot, nullptr, 0, kKeyRead, &k), kSuccess);
  // Sorted by name across both copies, with the key found in both listed once in the user's
  // spelling.
  CHECK(subkeys(k) == (Names{u".TXT", u"Fresh", u"MachineOnly", u"UserOnly"}));
  RegCloseKey(k);
  EQ(RegOpenKeyExW(kClassesRoot, u".txt", 0, kKeyRead, &k), kSuccess);
  // The user copy's values come first, then those only the machine has; the unnamed value, in
  // both, counts once, so 2 + 2 gives 3.
  CHECK(valueNames(k) == (Names{u"", u"New", u"Content"}));
  std::uint32_t keys = 9, values = 9;
  EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
  EQ(values, 3u);
  RegCloseKey(k);
  CHECK(subkeys(kClassesRoot).size() == 4);
  // A classes root whose copies do not exist yet.
  useStore(base + "/classes-empty");
  EQ(openRc(kClassesRoot, u""), kSuccess);
  EQ(setSz(kClassesRoot, u"", u"top", u"t"), kSuccess);
  CHECK(getSz(kLocalMachine, u"Software\\Classes", u"top") == u"t");
  // The write went to the machine hive alone, and looking for a user copy made no file.
  CHECK(!exists(user()));
}
TEST("classes root", testClassesRoot);

void testDeleting() {
  EQ(setSz(kCurrentUser, u"Del\\A\\B", u"v", u"1"), kSuccess);
  EQ(setSz(kCurrentUser, u"Del\\A", u"v", u"2"), kSuccess);
  EQ(setSz(kCurrentUser, u"Del\\Keep", u"v", u"3"), kSuccess);
  Key stale;
  // Held open across the delete to show that a write through it fails instead of bringing the key
  // back.
  EQ(RegOpenKeyExW(kCurrentUser, u"Del\\A\\B", 0, kKeyAllAccess, &stale), kSuccess);
  EQ(RegDeleteTreeW(kCurrentUser, u"del\\a"), kSuccess);
  EQ(openRc(kCurrentUser, u"Del\\A"), kErrorFileNotFound);
  CHECK(getSz(kCurrentUser, u"Del\\Keep", u"v") == u"3");
  CHECK(setRaw(stale, u"w", kRegBinary, "x") != kSuccess);  // its key is gone
  RegCloseKey(stale);
  EQ(RegDeleteTreeW(kCurrentUser, u"Del\\A"), kErrorFileNotFound);
  Key k;
  EQ(RegOpenKeyExW(kCurrentUser, u"Del", 0, kKeyAllAccess, &k), kSuccess);
  // Del now holds a value as well as the subkey Keep, so the next call has both kinds to remove.
  EQ(setRaw(k, u"top", kRegBinary, "x"), kSuccess);
  EQ(RegDeleteTreeW(k, nullptr), kSuccess);  // empties the key itself
  std::uint32_t keys = 9, values = 9;
  EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
  EQ(keys + values, 0u);
  RegCloseKey(k);
  EQ(RegOpenKeyExW(kCurrentUser, u"Del", 0, kKeyRead, &k), kSuccess);
  EQ(RegDeleteTreeW(k, nullptr), kErrorAccessDenied);
  RegCloseKey(k);
  // Del itself is still there: a delete with a null path removes what is in the key, not the key.
  EQ(openRc(kCurrentUser, u"Del"), kSuccess);
}
TEST("deleting", testDeleting);

}  // namespace
