// Exercises the registry services on the store directly. Each test runs in a fresh
// store directory; tests that need another process, another user or a file-size
// limit fork, with no hive open at the fork. Prints "N passed, N failed" and exits non-zero on any failure.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/registry_services.h"
#include "platform/store_batch.h"
#include "platform/store_state.h"

using namespace platform;

namespace {

// Both counters belong to this process. Checks made in a forked child would be lost, so children
// report through their exit status instead.
int passed = 0, failed = 0;
std::string base;   // parent of every test's store
std::string store;  // the current test's store directory
// The name printed with a failure. main sets it for each test, and testForeignFiles narrows it to
// the row at hand.
const char* current = "";

// A failed check is counted and printed but does not stop the test, so later lines still run and
// must cope with what the failure left.
void check(bool ok, const char* what, int line) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s (line %d): %s\n", current, line, what);
  }
}
// Macros rather than functions, so that the text of the expression and the line of the caller
// reach the report.
#define CHECK(c) check((c), #c, __LINE__)
#define EQ(a, b) check((a) == (b), #a " == " #b, __LINE__)

// ---- helpers ------------------------------------------------------------------

std::string readFile(const std::string& path) {
  // A path that cannot be opened gives an empty string, the same as an empty file.
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The mask drops the file type and keeps the permission bits. A missing path gives -1, which
// matches no expected mode.
int mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The global and the environment variable have to change together: user() and machine() build
// paths from the first, while the services find their directory through the second.
void useStore(const std::string& dir) {
  store = dir;
  setenv("REGISTRY_STORE", dir.c_str(), 1);
}

std::string user() { return store + "/user.db"; }
std::string machine() { return store + "/machine.db"; }

// Creates the key when needed and asks for no more than the right to set values. The size counts
// bytes and includes the terminator: "yes" is 4 units, 8 bytes.
std::int32_t setSz(Key root, const char16_t* path, const char16_t* name, const std::u16string& v) {
  Key k;
  std::int32_t rc = RegCreateKeyExW(root, path, 0, kKeySetValue, &k);
  if (rc != kSuccess) return rc;
  rc = RegSetValueExW(k, name, kRegSz, reinterpret_cast<const std::uint8_t*>(v.c_str()),
                      static_cast<std::uint32_t>((v.size() + 1) * 2));
  RegCloseKey(k);
  return rc;
}

// The REG_SZ text without its terminator, or "<code>" when it cannot be read.
std::u16string getSz(Key root, const char16_t* path, const char16_t* name) {
  Key k;
  std::int32_t rc = RegOpenKeyExW(root, path, 0, kKeyQueryValue, &k);
  // Keeps the last decimal digit of the code, so a failure with code 2 reads "<open 2>";
  // testReadOnlyAndOtherUsers compares against that text.
  if (rc != kSuccess) return u"<open " + std::u16string(1, static_cast<char16_t>(u'0' + rc % 10)) + u">";
  char16_t buf[512] = {};
  // Two bytes are held back from the call, so the zeroed buffer still ends in a zero unit when the
  // data fills the rest.
  std::uint32_t type = 0, size = sizeof buf - 2;
  rc = RegQueryValueExW(k, name, &type, reinterpret_cast<std::uint8_t*>(buf), &size);
  RegCloseKey(k);
  if (rc != kSuccess) return u"<query>";
  if (type != kRegSz) return u"<type>";
  // Bytes become units and the terminator is dropped: 8 bytes are 4 units, giving 3. Sizes 0 and 1
  // hold no unit and give an empty string instead of wrapping below zero.
  return std::u16string(buf, size / 2 ? size / 2 - 1 : 0);
}

// Stores the bytes exactly as given and adds no terminator, so text callers must include their
// own.
std::int32_t setRaw(Key key, const char16_t* name, std::uint32_t type, const std::string& data) {
  return RegSetValueExW(key, name, type, reinterpret_cast<const std::uint8_t*>(data.data()),
                        static_cast<std::uint32_t>(data.size()));
}

// Reports how an open ends and keeps no handle, so it can be used inside a check without leaving a
// key open.
std::int32_t openRc(Key root, const char16_t* path, std::uint32_t access = kKeyRead) {
  Key k;
  std::int32_t rc = RegOpenKeyExW(root, path, 0, access, &k);
  if (rc == kSuccess) RegCloseKey(k);
  return rc;
}

// Any result other than success ends the list, so a handle without the right to enumerate gives an
// empty one rather than an error.
std::vector<std::u16string> subkeys(Key key) {
  std::vector<std::u16string> out;
  char16_t name[300];
  for (std::uint32_t i = 0;; ++i) {
    // n is the room on the way in and the length on the way out, so it is reset for each index.
    // 300 units hold the longest key name, 255, and its terminator.
    std::uint32_t n = 300;
    if (RegEnumKeyExW(key, i, name, &n) != kSuccess) break;
    out.emplace_back(name, n);
  }
  return out;
}

// Names come back in the order the service lists them. One that does not fit in 300 units with its
// terminator ends the list early, so long names must be removed first.
std::vector<std::u16string> valueNames(Key key) {
  std::vector<std::u16string> out;
  char16_t name[300];
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t n = 300;
    if (RegEnumValueW(key, i, name, &n, nullptr, nullptr, nullptr) != kSuccess) break;
    out.emplace_back(name, n);
  }
  return out;
}

using Names = std::vector<std::u16string>;

// Folds both ways of ending into one number: an exit status stays as it is, and a signal becomes
// 100 plus its number, so SIGABRT (6) gives 106.
int statusOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A child shares no SQLite connection with its parent: close every hive first.
pid_t forkClean() {
  // Flushed first so that the child does not start with a copy of text still waiting in the
  // buffer.
  std::fflush(stdout);
  store::shutdown();
  return fork();
}

// Runs fn in a child process; its result is the child's exit status.
int inChild(const std::function<int()>& fn) {
  pid_t pid = forkClean();
  // _exit ends the child here. Returning would run the remaining tests twice, and exit would run
  // the handlers inherited from the parent.
  if (pid == 0) _exit(fn());
  return statusOf(pid);
}

// Another process, started now and running fn only when asked to.
class Later {
 public:
  // The fork happens at construction and closes the parent's hives, so a Later is made before the
  // batch or the key it is meant to observe. The child then waits in read for one byte.
  explicit Later(const std::function<int()>& fn) {
    if (pipe(pipe_) != 0) return;
    pid_ = forkClean();
    if (pid_ == 0) {
      char go;
      // With its own copy of the write end open, the child would never see end of file. Closed, a
      // parent that ends without calling run lets read return 0, and the child leaves with 99.
      close(pipe_[1]);
      _exit(read(pipe_[0], &go, 1) == 1 ? fn() : 99);
    }
    close(pipe_[0]);
  }
  // Works once, because it closes the write end. A result of 98 means the byte could not be sent,
  // as after a failed pipe() in the constructor, which leaves both ends at -1.
  int run() {
    if (write(pipe_[1], "g", 1) != 1) return 98;
    close(pipe_[1]);
    return statusOf(pid_);
  }

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// In a child: become an ordinary user (when we are root), so permissions apply.
bool dropPrivileges() {
  if (geteuid() != 0) return true;
  // The order matters: groups and group id go first, because after setuid the process no longer
  // has the right to change them.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// A closed, complete store file with one value in HKCU\Made: Made=yes.
std::string madeStore(const std::string& name) {
  // The caller's store is remembered and put back, so the file can be made in the middle of a test
  // without moving it to another directory.
  std::string keep = store, dir = base + "/" + name;
  useStore(dir);
  setSz(kCurrentUser, u"Made", u"Made", u"yes");
  store::shutdown();  // checkpoints and removes the write-ahead log
  useStore(keep);
  return dir + "/user.db";
}

// ---- text ---------------------------------------------------------------------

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
  // A broken sequence gives one U+FFFD for its longest valid beginning, and one for each byte that
  // cannot continue it. E2 82 gives one; F0 80 80 gives three, since 80 may not follow F0. The
  // last row splits as E1 80, E2, F0 91 92, F1 BF, then A: four marks and the letter.
  for (const Case& c : cases) {
    char16_t out[16] = {};
    int n = static_cast<int>(std::strlen(c.bytes));
    // With no buffer and a room of 0 the call returns the units needed, which must agree with what
    // the real conversion below writes.
    EQ(MultiByteToWideChar(kCodePageUtf8, 0, c.bytes, n, nullptr, 0),
       static_cast<int>(c.units.size()));
    int got = MultiByteToWideChar(kCodePageUtf8, 0, c.bytes, n, out, 16);
    CHECK(std::u16string(out, got > 0 ? got : 0) == c.units);
  }
}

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
  // A surrogate without its partner becomes U+FFFD, three bytes in UTF-8, and the unit after it is
  // kept: 0xD83D followed by "a" gives EF BF BD and then "a", 4 bytes in all.
  for (const Case& c : cases) {
    char out[16] = {};
    int n = static_cast<int>(c.units.size());
    EQ(WideCharToMultiByte(kCodePageUtf8, 0, c.units.data(), n, nullptr, 0),
       static_cast<int>(std::strlen(c.bytes)));
    int got = WideCharToMultiByte(kCodePageUtf8, 0, c.units.data(), n, out, 16);
    CHECK(std::string(out, got > 0 ? got : 0) == c.bytes);
  }
}

void testConversionLimits() {
  char16_t w[8];
  // The "#" filling makes a write past the stated room visible, as w[3] shows after a call given
  // room for 3.
  for (char16_t& u : w) u = u'#';
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, "abcd", 4, w, 3), 0);  // too small
  EQ(w[3], u'#');
  // A length of -1 means the input ends at its zero, and that zero is converted and counted too: 2
  // letters give 3.
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, "ab", -1, w, 8), 3);  // terminator included
  EQ(w[2], u'\0');
  EQ(MultiByteToWideChar(1252, 0, "ab", 2, w, 8), 0);
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, "ab", 0, w, 8), 0);
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, nullptr, 2, w, 8), 0);
  // With an explicit length a zero inside the input is ordinary data, so all 3 bytes are
  // converted.
  std::string withZero("a\0b", 3);
  EQ(MultiByteToWideChar(kCodePageUtf8, 0, withZero.data(), 3, w, 8), 3);
  char n[8];
  std::memset(n, '#', sizeof n);
  // Each é takes 2 bytes, so the pair needs 4 and fails with room for 3. One é with its terminator
  // needs 3 and fits.
  EQ(WideCharToMultiByte(kCodePageUtf8, 0, u"\u00E9\u00E9", 2, n, 3), 0);
  EQ(n[3], '#');
  EQ(WideCharToMultiByte(kCodePageUtf8, 0, u"\u00E9", -1, n, 8), 3);
  EQ(n[2], '\0');
}

void testExpansion() {
  setenv("STORE_TEST_A", "alpha", 1);
  // B's value is itself a reference, which shows that inserted text is not expanded again.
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
  // An unknown name is copied with both its percent signs, and the closing one does not open
  // another name. That is why STORE_TEST_A stays unexpanded in the row where it follows
  // STORE_TEST_UNDEFINED.
  for (const Case& c : cases) {
    char16_t out[64];
    std::uint32_t n = ExpandEnvironmentStringsW(c.in.c_str(), out, 64);
    // The count includes the terminator: "xalphay" has 7 units and returns 8.
    EQ(n, c.out.size() + 1);
    CHECK(std::u16string(out) == c.out);
  }
  char16_t small[6];
  for (char16_t& u : small) u = u'#';
  // "alphaxyz" and its terminator need 9, which is returned although there is room for 4; the unit
  // after that room stays untouched.
  EQ(ExpandEnvironmentStringsW(u"%STORE_TEST_A%xyz", small, 4), 9u);
  EQ(small[4], u'#');
  EQ(ExpandEnvironmentStringsW(u"%STORE_TEST_A%", nullptr, 0), 6u);
  EQ(ExpandEnvironmentStringsW(nullptr, small, 4), 0u);
}

// ---- the store ----------------------------------------------------------------

void testMissingStoreReadsEmpty() {
  // Two levels are missing, so the check at the end can look at the upper one and catch any
  // directory made along the way.
  useStore(base + "/missing/deeper");
  Key k = Key::none;
  EQ(RegOpenKeyExW(kCurrentUser, nullptr, 0, kKeyRead, &k), kSuccess);
  CHECK(k != Key::none);
  // Starting from 9 proves that the call wrote the zeros itself.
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
  // Emptying a root that has nothing in it succeeds, while naming a subkey that is not there is an
  // error. Neither may create the store.
  EQ(RegDeleteTreeW(kCurrentUser, nullptr), kSuccess);
  EQ(RegDeleteTreeW(kCurrentUser, u"Software"), kErrorFileNotFound);
  CHECK(!exists(base + "/missing"));
}

void testFirstWriteCreatesPrivateFiles() {
  useStore(base + "/made/a/b");
  // The two masks test opposite mistakes. Under 0 a file gets just the bits that were asked for,
  // so wide ones would show; under 0777 creation alone would leave no bits at all, so 0600 has to
  // be set explicitly.
  mode_t old = umask(0);
  EQ(setSz(kCurrentUser, u"Software\\Test", u"v", u"1"), kSuccess);
  umask(0777);
  EQ(setSz(kLocalMachine, u"Software\\Test", u"v", u"1"), kSuccess);
  umask(old);
  EQ(mode(store), 0700);
  EQ(mode(user()), 0600);
  EQ(mode(machine()), 0600);
  EQ(mode(base + "/made/a"), 0700);
}

void testLocation() {
  unsetenv("REGISTRY_STORE");
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  CHECK(storeDirectory() == "/xdg/data/registry");
  // A relative XDG_DATA_HOME is passed over and the location falls back to HOME, just as when the
  // variable is unset.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/home/someone", 1);
  CHECK(storeDirectory() == "/home/someone/.local/share/registry");
  unsetenv("XDG_DATA_HOME");
  CHECK(storeDirectory() == "/home/someone/.local/share/registry");
  setenv("REGISTRY_STORE", "", 1);
  CHECK(storeDirectory() == "/home/someone/.local/share/registry");
  useStore(base + "/here");
  CHECK(storeDirectory() == base + "/here");
  // A changed location is a different store.
  EQ(setSz(kCurrentUser, u"K", u"v", u"here"), kSuccess);
  // There is no shutdown between the two locations: the services must notice the change by
  // themselves and keep the two stores apart.
  useStore(base + "/there");
  CHECK(getSz(kCurrentUser, u"K", u"v") != u"here");
  EQ(setSz(kCurrentUser, u"K", u"v", u"there"), kSuccess);
  useStore(base + "/here");
  CHECK(getSz(kCurrentUser, u"K", u"v") == u"here");
}

void testValuesAndTypes() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Software\\Types", 0, kKeyAllAccess, &k), kSuccess);
  struct Case {
    const char16_t* name;
    std::uint32_t type;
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
  // All values are written before any is read, so a value that disturbed another would show up in
  // the second loop.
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
  EQ(RegQueryValueExW(k, u"qword", &type, nullptr, &size), kSuccess);
  EQ(size, 8u);
  std::uint8_t small[4];
  // Too small a buffer still reports the type and the full size, so a caller can allocate 8 bytes
  // and ask again.
  size = 4, type = 0;
  EQ(RegQueryValueExW(k, u"qword", &type, small, &size), kErrorMoreData);
  EQ(size, 8u);
  EQ(type, kRegQword);
  EQ(RegQueryValueExW(k, u"absent", &type, small, &size), kErrorFileNotFound);
  EQ(RegQueryValueExW(k, u"qword", &type, small, nullptr), kErrorInvalidParameter);
  // 16383 units is the longest value name accepted; one more is an invalid parameter and not a
  // missing value.
  std::u16string longest(16383, u'n'), tooLong(16384, u'n');
  EQ(setRaw(k, longest.c_str(), kRegBinary, "x"), kSuccess);
  EQ(setRaw(k, tooLong.c_str(), kRegBinary, "x"), kErrorInvalidParameter);
  // Removed before the listing below, because valueNames has room for 300 units and would stop at
  // this name.
  EQ(RegDeleteValueW(k, longest.c_str()), kSuccess);
  // Creation order, and a replaced value keeps its place with its first spelling.
  EQ(setRaw(k, u"NONE", kRegDword, "abcd"), kSuccess);
  Names expected = {u"none", u"qword", u"dword", u"binary", u"empty", u"odd", u""};
  CHECK(valueNames(k) == expected);
  // The type was replaced together with the data: "none" now holds 4 bytes of kRegDword, which
  // just fit the small buffer.
  size = 4;
  EQ(RegQueryValueExW(k, u"none", &type, small, &size), kSuccess);
  EQ(type, kRegDword);
  EQ(RegDeleteValueW(k, u"Dword"), kSuccess);
  EQ(RegDeleteValueW(k, u"dword"), kErrorFileNotFound);
  std::uint32_t keys = 9, values = 9;
  EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
  EQ(keys, 0u);
  // Seven names were listed and "dword" was deleted under another case, which leaves 6.
  EQ(values, 6u);
  EQ(RegCloseKey(k), kSuccess);
}

void testEnumerationBuffers() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Enum", 0, kKeyAllAccess, &k), kSuccess);
  EQ(setRaw(k, u"abcdef", kRegBinary, "123456"), kSuccess);
  Key sub;
  EQ(RegCreateKeyExW(k, u"child", 0, kKeyRead, &sub), kSuccess);
  RegCloseKey(sub);
  char16_t name[8];
  std::uint8_t data[8];
  // The room must include the terminator but the returned length does not: "abcdef" needs 7 on the
  // way in and reports 6 on the way out.
  std::uint32_t n = 6, size = 8, type = 0;
  EQ(RegEnumValueW(k, 0, name, &n, &type, data, &size), kErrorMoreData);  // name needs 7
  n = 7;
  EQ(RegEnumValueW(k, 0, name, &n, &type, data, &size), kSuccess);
  EQ(n, 6u);
  EQ(size, 6u);
  EQ(type, kRegBinary);
  // The name fits this time, so the failure comes from the data alone, and size is raised from 3
  // to the 6 bytes needed.
  n = 7, size = 3;
  EQ(RegEnumValueW(k, 0, name, &n, &type, data, &size), kErrorMoreData);
  EQ(size, 6u);
  n = 7;
  EQ(RegEnumValueW(k, 1, name, &n, &type, data, &size), kErrorNoMoreItems);
  // Key names follow the same rule as value names: "child" is refused with room for 5 and returned
  // with room for 6.
  n = 5;
  EQ(RegEnumKeyExW(k, 0, name, &n), kErrorMoreData);
  n = 6;
  EQ(RegEnumKeyExW(k, 0, name, &n), kSuccess);
  EQ(n, 5u);
  CHECK(std::u16string(name) == u"child");
  EQ(RegEnumKeyExW(k, 1, name, &n), kErrorNoMoreItems);
  RegCloseKey(k);
}

void testSubkeyOrderAndCase() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Order", 0, kKeyAllAccess, &k), kSuccess);
  for (const char16_t* n : {u"beta", u"Alpha", u"_x", u"gamma", u"Caf\u00E9", u"ALPHA2"}) {
    Key c;
    EQ(RegCreateKeyExW(k, n, 0, kKeyRead, &c), kSuccess);
    RegCloseKey(c);
  }
  // The comparison is exact, so it checks the spelling given at creation as well as the order.
  // "Alpha" precedes "ALPHA2" because its folded form is a prefix of the other.
  Names expected = {u"Alpha", u"ALPHA2", u"beta", u"Caf\u00E9", u"gamma", u"_x"};  // by upper case
  CHECK(subkeys(k) == expected);
  EQ(openRc(k, u"CAF\u00C9"), kSuccess);  // é and É are one name
  EQ(openRc(k, u"caf\u00E9"), kSuccess);
  EQ(openRc(k, u"cafe"), kErrorFileNotFound);
  Key again;
  // Creating under another case must find the existing key. A second key, or a changed spelling,
  // would break the listing compared below.
  EQ(RegCreateKeyExW(k, u"BETA", 0, kKeyRead, &again), kSuccess);  // opens, keeps "beta"
  RegCloseKey(again);
  CHECK(subkeys(k) == expected);
  // Value names fold the same way; surrogates stay as they are.
  EQ(setRaw(k, u"\u00C9t\u00E9", kRegBinary, "1"), kSuccess);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(k, u"\u00E9T\u00C9", nullptr, nullptr, &size), kSuccess);
  std::u16string lone(1, 0xD800), pair = u"\U0001F600";
  EQ(setRaw(k, lone.c_str(), kRegBinary, "2"), kSuccess);
  EQ(setRaw(k, pair.c_str(), kRegBinary, "3"), kSuccess);
  EQ(RegQueryValueExW(k, lone.c_str(), nullptr, nullptr, &size), kSuccess);
  Names values = {u"\u00C9t\u00E9", lone, pair};
  CHECK(valueNames(k) == values);
  RegCloseKey(k);
}

// Opening and creating share the same path rules, so the table covers opening and the lines after
// it try a bad and a longest path with create.
void testPaths() {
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
  for (const Case& c : cases) EQ(openRc(kCurrentUser, c.path.c_str()), c.rc);
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"\\Lead", 0, kKeyRead, &k), kErrorBadPathname);
  EQ(k, Key::none);
  // The create counterpart of the 255-unit row: a part of that length can be made, not just looked
  // up.
  std::u16string longest = u"P\\" + std::u16string(255, u'b');
  EQ(RegCreateKeyExW(kCurrentUser, longest.c_str(), 0, kKeyRead, &k), kSuccess);
  RegCloseKey(k);
  CHECK(getSz(kCurrentUser, u"P\\Q\\R", u"v") == u"x");
}

void testHandlesAndAccess() {
  // Closing a predefined root succeeds and does not end it; kCurrentUser is used again further
  // down.
  EQ(RegCloseKey(kCurrentUser), kSuccess);
  EQ(RegCloseKey(kClassesRoot), kSuccess);
  EQ(RegCloseKey(static_cast<Key>(12345)), kErrorInvalidHandle);
  EQ(RegCloseKey(Key::none), kErrorInvalidHandle);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(static_cast<Key>(777), u"", nullptr, nullptr, &size), kErrorInvalidHandle);
  EQ(RegOpenKeyExW(kCurrentUser, u"x", 0, kKeyRead, nullptr), kErrorInvalidParameter);
  Key w, r, q, e;
  // Creating a key grants the rights asked for and no others, so w can write the value but may not
  // read it back.
  EQ(RegCreateKeyExW(kCurrentUser, u"Acc\\Sub", 0, kKeySetValue, &w), kSuccess);
  CHECK(w != Key::none);
  EQ(setRaw(w, u"v", kRegDword, "abcd"), kSuccess);
  EQ(RegQueryValueExW(w, u"v", nullptr, nullptr, &size), kErrorAccessDenied);
  // The extra kKeyWow64_64Key flag is accepted and adds no right: the write through r is still
  // refused.
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc", 0, kKeyRead | kKeyWow64_64Key, &r), kSuccess);
  EQ(setRaw(r, u"v", kRegDword, "abcd"), kErrorAccessDenied);
  CHECK(subkeys(r) == Names{u"Sub"});
  EQ(RegOpenKeyExW(r, u"sub", 0, kKeyQueryValue, &q), kSuccess);  // relative to an open key
  EQ(RegQueryValueExW(q, u"v", nullptr, nullptr, &size), kSuccess);
  char16_t name[8];
  std::uint32_t n = 8;
  EQ(RegEnumKeyExW(q, 0, name, &n), kErrorAccessDenied);
  // Opening with no path gives a second handle on the same key with its own rights. e may list
  // subkeys although q may not, and cannot query although q can.
  EQ(RegOpenKeyExW(q, nullptr, 0, kKeyEnumerateSubKeys, &e), kSuccess);  // the key itself
  CHECK(e != q);
  EQ(RegQueryValueExW(e, u"v", nullptr, nullptr, &size), kErrorAccessDenied);
  Key made;
  EQ(RegCreateKeyExW(r, u"New", 0, kKeyRead, &made), kErrorAccessDenied);  // no create right
  for (Key k : {w, r, q, e}) EQ(RegCloseKey(k), kSuccess);
  // w was closed in the loop above, so a second close finds no such handle.
  EQ(RegCloseKey(w), kErrorInvalidHandle);

  // A handle opened after a close takes nothing of the closed one: not its number,
  // its rights or the listing it had read.
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc", 0, kKeyRead, &r), kSuccess);
  CHECK(subkeys(r) == Names{u"Sub"});
  EQ(RegCloseKey(r), kSuccess);
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc\\Sub", 0, kKeyRead, &q), kSuccess);
  CHECK(q != r);
  CHECK(subkeys(q).empty());
  EQ(RegCloseKey(r), kErrorInvalidHandle);
  // The same key whose listing r had read, now opened without the right to list; the refusal has
  // to come from w's own rights.
  EQ(RegOpenKeyExW(kCurrentUser, u"Acc", 0, kKeySetValue, &w), kSuccess);
  EQ(RegEnumKeyExW(w, 0, name, &n), kErrorAccessDenied);
  for (Key k : {q, w}) EQ(RegCloseKey(k), kSuccess);
}

void testClassesRoot() {
  EQ(setSz(kLocalMachine, u"Software\\Classes\\.txt", u"", u"machine"), kSuccess);
  EQ(setSz(kLocalMachine, u"Software\\Classes\\.txt", u"Content", u"text/plain"), kSuccess);
  EQ(setSz(kLocalMachine, u"Software\\Classes\\MachineOnly", u"", u"m"), kSuccess);
  // The same key as in the machine copy but spelled in upper case, so that the merged listing
  // shows which copy supplies the name.
  EQ(setSz(kCurrentUser, u"Software\\Classes\\.TXT", u"", u"user"), kSuccess);
  EQ(setSz(kCurrentUser, u"Software\\Classes\\UserOnly", u"", u"u"), kSuccess);
  // The merge works value by value: the user copy wins where both have one, and Content, missing
  // there, still comes from the machine copy.
  CHECK(getSz(kClassesRoot, u".txt", u"") == u"user");
  CHECK(getSz(kClassesRoot, u".txt", u"Content") == u"text/plain");
  CHECK(getSz(kClassesRoot, u"MachineOnly", u"") == u"m");
  CHECK(getSz(kClassesRoot, u"UserOnly", u"") == u"u");
  EQ(openRc(kClassesRoot, u"Neither"), kErrorFileNotFound);
  // Writes: to the user copy where the key is there, else the machine copy.
  EQ(setSz(kClassesRoot, u".txt", u"New", u"1"), kSuccess);
  CHECK(getSz(kCurrentUser, u"Software\\Classes\\.txt", u"New") == u"1");
  EQ(setSz(kClassesRoot, u"MachineOnly", u"New", u"2"), kSuccess);
  CHECK(getSz(kLocalMachine, u"Software\\Classes\\MachineOnly", u"New") == u"2");
  // Fresh exists in neither copy, so it is made in the machine one, and the check after next
  // confirms that the user copy did not get it as well.
  EQ(setSz(kClassesRoot, u"Fresh\\Key", u"v", u"3"), kSuccess);
  CHECK(getSz(kLocalMachine, u"Software\\Classes\\Fresh\\Key", u"v") == u"3");
  EQ(openRc(kCurrentUser, u"Software\\Classes\\Fresh"), kErrorFileNotFound);
  // Merged listings.
  Key k;
  EQ(RegOpenKeyExW(kClassesRoot, nullptr, 0, kKeyRead, &k), kSuccess);
  // .txt exists in both copies but is listed once, in the user's spelling, and the keys of both
  // copies are sorted together.
  CHECK(subkeys(k) == (Names{u".TXT", u"Fresh", u"MachineOnly", u"UserOnly"}));
  RegCloseKey(k);
  EQ(RegOpenKeyExW(kClassesRoot, u".txt", 0, kKeyRead, &k), kSuccess);
  // The user's values come first in their own order, followed by those found in the machine copy
  // alone. The value both copies have counts once, so the total is 3 and not 4.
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
  // A write that goes to the machine copy must not bring the user's hive into being.
  CHECK(!exists(user()));
}

// Keys and values are set up through the wide calls and then read through the narrow ones, so the
// path, the value names and the text data all pass the conversion.
void testNarrowServices() {
  Key k;
  EQ(RegCreateKeyExW(kCurrentUser, u"Narrow\\\u00DCn\u00EFcode", 0, kKeyAllAccess, &k), kSuccess);
  std::u16string text = u"h\u00E9llo";
  // Five letters and a terminator make 6 units, 12 bytes. Read narrow they become 7 bytes, because
  // é alone takes 2.
  EQ(setRaw(k, u"na\u00EFve", kRegSz,
            std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2)),
     kSuccess);
  std::u16string multi(u"a\0b\0\0", 5);
  EQ(setRaw(k, u"multi", kRegMultiSz,
            std::string(reinterpret_cast<const char*>(multi.data()), multi.size() * 2)),
     kSuccess);
  EQ(setRaw(k, u"bin", kRegBinary, "\xC3\xA9"), kSuccess);
  RegCloseKey(k);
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
  n = 16, size = 16;
  EQ(RegEnumValueA(k, 1, name, &n, nullptr, data, &size), kSuccess);
  CHECK(std::string(reinterpret_cast<char*>(data), size) == std::string("a\0b\0\0", 5));
  n = 16, size = 16;
  EQ(RegEnumValueA(k, 2, name, &n, &type, data, &size), kSuccess);
  CHECK(std::string(reinterpret_cast<char*>(data), size) == "\xC3\xA9");  // raw bytes
  // The name is 6 bytes as UTF-8 though 5 units as UTF-16, so room for 6 is one short of name and
  // terminator.
  n = 6, size = 16;
  EQ(RegEnumValueA(k, 0, name, &n, &type, data, &size), kErrorMoreData);  // 6 bytes + terminator
  n = 16, size = 6;
  EQ(RegEnumValueA(k, 0, name, &n, &type, data, &size), kErrorMoreData);
  EQ(size, 7u);
  n = 16;
  EQ(RegEnumValueA(k, 3, name, &n, &type, data, &size), kErrorNoMoreItems);
  RegCloseKey(k);
}

void testDeleting() {
  EQ(setSz(kCurrentUser, u"Del\\A\\B", u"v", u"1"), kSuccess);
  EQ(setSz(kCurrentUser, u"Del\\A", u"v", u"2"), kSuccess);
  EQ(setSz(kCurrentUser, u"Del\\Keep", u"v", u"3"), kSuccess);
  // Opened before the delete, so that a handle outlives its key and the write through it can be
  // seen to fail.
  Key stale;
  EQ(RegOpenKeyExW(kCurrentUser, u"Del\\A\\B", 0, kKeyAllAccess, &stale), kSuccess);
  // Named in lower case, so the delete folds like any lookup. B goes with its parent, while the
  // sibling Keep has to survive.
  EQ(RegDeleteTreeW(kCurrentUser, u"del\\a"), kSuccess);
  EQ(openRc(kCurrentUser, u"Del\\A"), kErrorFileNotFound);
  CHECK(getSz(kCurrentUser, u"Del\\Keep", u"v") == u"3");
  CHECK(setRaw(stale, u"w", kRegBinary, "x") != kSuccess);  // its key is gone
  RegCloseKey(stale);
  EQ(RegDeleteTreeW(kCurrentUser, u"Del\\A"), kErrorFileNotFound);
  Key k;
  EQ(RegOpenKeyExW(kCurrentUser, u"Del", 0, kKeyAllAccess, &k), kSuccess);
  EQ(setRaw(k, u"top", kRegBinary, "x"), kSuccess);
  EQ(RegDeleteTreeW(k, nullptr), kSuccess);  // empties the key itself
  std::uint32_t keys = 9, values = 9;
  EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
  EQ(keys + values, 0u);
  RegCloseKey(k);
  // The same key opened for reading: emptying it is refused, and the key itself still exists after
  // both attempts.
  EQ(RegOpenKeyExW(kCurrentUser, u"Del", 0, kKeyRead, &k), kSuccess);
  EQ(RegDeleteTreeW(k, nullptr), kErrorAccessDenied);
  RegCloseKey(k);
  EQ(openRc(kCurrentUser, u"Del"), kSuccess);
}

void testBatch() {
  EQ(setSz(kCurrentUser, u"Batch", u"old", u"before"), kSuccess);
  // Made before the batch because forking shuts the store down, which would pull the hive from
  // under an open batch.
  Later other([] { return getSz(kCurrentUser, u"Batch", u"old") == u"before" ? 0 : 1; });
  {
    // The batch spans both hives and has no commit, so leaving the block must undo the user and
    // the machine writes alike.
    StoreBatch batch;
    EQ(setSz(kCurrentUser, u"Batch", u"old", u"changed"), kSuccess);
    EQ(setSz(kCurrentUser, u"Batch\\New", u"v", u"n"), kSuccess);
    EQ(setSz(kLocalMachine, u"Batch", u"m", u"m"), kSuccess);
    CHECK(getSz(kCurrentUser, u"Batch\\New", u"v") == u"n");  // seen inside the batch
    EQ(other.run(), 0);  // another process sees none of it yet
  }  // dropped: rolled back
  CHECK(getSz(kCurrentUser, u"Batch", u"old") == u"before");
  EQ(openRc(kCurrentUser, u"Batch\\New"), kErrorFileNotFound);
  EQ(openRc(kLocalMachine, u"Batch"), kErrorFileNotFound);
  {
    StoreBatch batch;
    EQ(setSz(kCurrentUser, u"Batch", u"old", u"changed"), kSuccess);
    EQ(setSz(kLocalMachine, u"Batch", u"m", u"m"), kSuccess);
    CHECK(batch.commit());
    // A batch can be committed once; the second call reports false and does not undo the first.
    CHECK(!batch.commit());
  }
  CHECK(getSz(kCurrentUser, u"Batch", u"old") == u"changed");
  CHECK(getSz(kLocalMachine, u"Batch", u"m") == u"m");
  EQ(inChild([] { return getSz(kLocalMachine, u"Batch", u"m") == u"m" ? 0 : 1; }), 0);
  // A failed write dooms the batch.
  writeFile(store + "/machine.db", "not a store, just text");
  {
    StoreBatch batch;
    // This write succeeds by itself, but the refused one after it makes commit fail, so "third" is
    // dropped and "changed" stays.
    EQ(setSz(kCurrentUser, u"Batch", u"old", u"third"), kSuccess);
    EQ(setSz(kLocalMachine, u"Batch", u"m", u"x"), kErrorAccessDenied);
    CHECK(!batch.commit());
  }
  CHECK(getSz(kCurrentUser, u"Batch", u"old") == u"changed");
}

// Files that are not stores of ours read as empty, refuse writes and stay as they were.
void testForeignFiles() {
  std::string made = madeStore("source");
  std::string good = readFile(made);
  // Keeps the cut rows meaningful: from 4096 bytes on, both half of the file and its first 1000
  // bytes are shorter than the whole.
  CHECK(good.size() >= 4096);
  std::string random;
  // A fixed formula instead of a random source, so a failure can be repeated: i = 0 gives 13, i =
  // 1 gives 7932 % 251 = 151.
  for (int i = 0; i < 5000; ++i) random += static_cast<char>((i * 7919 + 13) % 251);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"random bytes", [&](const std::string& p) { writeFile(p, random); }},
      {"truncated", [&](const std::string& p) { writeFile(p, good.substr(0, good.size() / 2)); }},
      {"cut mid-page", [&](const std::string& p) { writeFile(p, good.substr(0, 1000)); }},
      {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0700); }},
      {"a symbolic link", [&](const std::string& p) { symlink(made.c_str(), p.c_str()); }},
      {"another database",
       [](const std::string& p) {
         sqlite3* db;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1);", 0, 0, 0);
         sqlite3_close(db);
       }},
      {"our id, other schema",
       [](const std::string& p) {
         sqlite3* db;
         sqlite3_open(p.c_str(), &db);
         // The application id and the version are set here, so this row tests whether the tables
         // are looked at too.
         sqlite3_exec(db, "PRAGMA application_id=1382503284; PRAGMA user_version=1;"
                          "CREATE TABLE other(x);", 0, 0, 0);
         sqlite3_close(db);
       }},
      {"a newer schema",
       [&](const std::string& p) {
         // Starts from a complete copy of a good store and changes nothing but the version, so the
         // refusal can come from that number alone.
         writeFile(p, good);
         sqlite3* db;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version=2;", 0, 0, 0);
         sqlite3_close(db);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Failures below are printed under the name of the row, since the same checks run for all of
    // them.
    current = c.what;
    useStore(base + "/foreign" + std::to_string(n++));
    mkdir(store.c_str(), 0700);
    c.make(user());
    // The link row leads to the file at made, so the target is remembered too: a write through the
    // link would change it.
    std::string before = readFile(user()), target = readFile(made);
    Key k;
    EQ(RegOpenKeyExW(kCurrentUser, u"", 0, kKeyRead, &k), kSuccess);
    std::uint32_t keys = 9, values = 9;
    EQ(RegQueryInfoKeyW(k, &keys, &values), kSuccess);
    EQ(keys + values, 0u);
    RegCloseKey(k);
    EQ(openRc(kCurrentUser, u"Made"), kErrorFileNotFound);
    EQ(setSz(kCurrentUser, u"Made", u"Made", u"no"), kErrorAccessDenied);
    EQ(setSz(kCurrentUser, u"", u"Top", u"no"), kErrorAccessDenied);
    // The hive reads as empty, so there is nothing to delete and the call succeeds without needing
    // to write.
    EQ(RegDeleteTreeW(kCurrentUser, nullptr), kSuccess);
    // Closed before comparing, so that anything written on closing would be seen as well.
    store::shutdown();
    CHECK(readFile(user()) == before);
    CHECK(readFile(made) == target);
    CHECK(!exists(user() + "-journal"));
    EQ(setSz(kLocalMachine, u"Other", u"v", u"ok"), kSuccess);  // the other hive still works
  }
  current = "0-byte file";
  useStore(base + "/zero");
  mkdir(store.c_str(), 0700);
  // A file of no bytes is the exception among these: it holds nothing to preserve, so it is taken
  // as a new store and can be written.
  writeFile(user(), "");
  EQ(openRc(kCurrentUser, u"K"), kErrorFileNotFound);
  EQ(setSz(kCurrentUser, u"K", u"v", u"fresh"), kSuccess);
  CHECK(getSz(kCurrentUser, u"K", u"v") == u"fresh");
}

void testReadOnlyAndOtherUsers() {
  EQ(setSz(kCurrentUser, u"RO", u"v", u"kept"), kSuccess);
  store::shutdown();
  // mkdtemp made the base directory private, so these bits are opened for the child, which may run
  // as another user, to reach the file at all.
  chmod(base.c_str(), 0755);
  chmod(store.c_str(), 0755);
  chmod(user().c_str(), 0644);
  std::string before = readFile(user());
  // Read-only for this user, in a directory it cannot write: SQLite cannot make the log's
  // index, so nothing can be read that is sure to be current. Empty, and writes refused.
  EQ(inChild([] {
       // Each way to fail has its own number, so the status printed by the parent's shell or
       // debugger is not needed: the return names the step.
       if (!dropPrivileges()) return 2;
       // For a non-root run: our own file and directory made read-only.
       chmod(user().c_str(), 0444);
       chmod(store.c_str(), 0555);
       if (getSz(kCurrentUser, u"RO", u"v") != u"<open 2>") return 3;
       if (setSz(kCurrentUser, u"RO", u"v", u"changed") != kErrorAccessDenied) return 4;
       if (setSz(kCurrentUser, u"RO\\New", u"v", u"x") != kErrorAccessDenied) return 5;
       return 0;
     }),
     0);
  // Gives the directory back its write bit, after which the same file reads normally; the value
  // was there all along.
  chmod(store.c_str(), 0755);
  CHECK(readFile(user()) == before);
  CHECK(getSz(kCurrentUser, u"RO", u"v") == u"kept");
  // The rest needs a file owned by someone else, and just root can take on a second identity here.
  if (geteuid() != 0) return;
  // Another user's private file: unreadable, so empty, and never written.
  store::shutdown();
  chmod(user().c_str(), 0600);
  // The directory is open to all while the file is private, so a refusal must come from the file
  // and not from its directory.
  chmod(store.c_str(), 0777);
  EQ(inChild([] {
       if (!dropPrivileges()) return 2;
       if (openRc(kCurrentUser, u"RO") != kErrorFileNotFound) return 3;
       if (setSz(kCurrentUser, u"RO", u"v", u"x") != kErrorAccessDenied) return 4;
       return 0;
     }),
     0);
  CHECK(readFile(user()) == before);
  chmod(store.c_str(), 0700);
}

void testFullDisk() {
  EQ(setSz(kCurrentUser, u"Full", u"small", u"kept"), kSuccess);
  EQ(inChild([] {
       // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, the
       // write fails with an error instead, as it would on a full disk.
       signal(SIGXFSZ, SIG_IGN);
       // Room for the hive and its index, not for the big value in the log.
       struct stat st;
       if (stat(user().c_str(), &st) != 0) return 5;
       // At least 32768 bytes plus 8192 more: a 20480-byte hive gives a limit of 40960, far below
       // the value of 1048576 bytes written next.
       rlim_t room = static_cast<rlim_t>(std::max<off_t>(st.st_size, 32768) + 8192);
       rlimit limit = {room, room};
       // The limit cannot be raised again by an ordinary process and covers all its files, which
       // is why this runs in a child.
       setrlimit(RLIMIT_FSIZE, &limit);
       Key k;
       if (RegOpenKeyExW(kCurrentUser, u"Full", 0, kKeySetValue, &k) != kSuccess) return 2;
       std::string big(1 << 20, 'x');
       if (setRaw(k, u"big", kRegBinary, big) == kSuccess) return 3;
       // Replacing must fail as a whole: the parent checks afterwards that the old text of "small"
       // is still there.
       if (setRaw(k, u"small", kRegBinary, big) == kSuccess) return 4;
       RegCloseKey(k);
       return 0;
     }),
     0);
  CHECK(getSz(kCurrentUser, u"Full", u"small") == u"kept");
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(kCurrentUser, u"big", nullptr, nullptr, &size), kErrorFileNotFound);
}

void testProcesses() {
  EQ(setSz(kCurrentUser, u"Proc", u"parent", u"p"), kSuccess);
  // A forked child reopens and writes; what it committed survives its crash.
  EQ(inChild([] {
       if (getSz(kCurrentUser, u"Proc", u"parent") != u"p") return 2;
       if (setSz(kCurrentUser, u"Proc", u"child", u"c") != kSuccess) return 3;
       // Ends without closing the store, so the value read by the parent below must have been
       // committed when setSz returned.
       std::abort();
     }),
     100 + SIGABRT);
  CHECK(getSz(kCurrentUser, u"Proc", u"child") == u"c");
  // One open key is one snapshot.
  Later writer([] { return setSz(kCurrentUser, u"Proc", u"later", u"l") == kSuccess ? 0 : 1; });
  Key k;
  EQ(RegOpenKeyExW(kCurrentUser, u"Proc", 0, kKeyRead, &k), kSuccess);
  // The other process commits while k is open, and k has read nothing yet. The missing value shows
  // that the snapshot dates from the open, not from the first query.
  EQ(writer.run(), 0);
  std::uint32_t size = 0;
  EQ(RegQueryValueExW(k, u"later", nullptr, nullptr, &size), kErrorFileNotFound);
  RegCloseKey(k);
  // A new open takes a new snapshot, so the value appears once the old key is closed.
  CHECK(getSz(kCurrentUser, u"Proc", u"later") == u"l");
  // Concurrent writers all succeed.
  const int kWriters = 6, kWrites = 60;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = forkClean();
    if (pid == 0) {
      for (int i = 0; i < kWrites; ++i) {
        // The letters encode writer, i % 26 and i / 26, so no two writes share a name: writer 0
        // with i = 27 writes "wabb".
        std::u16string name = u"w" + std::u16string(1, u'a' + w) + std::u16string(1, u'a' + i % 26) +
                              std::u16string(1, u'a' + i / 26);
        if (setSz(kCurrentUser, u"Proc\\Many", name.c_str(), u"x") != kSuccess) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  int bad = 0;
  // Waits for all the children before counting, so the total below is taken when no writer is
  // left.
  for (pid_t pid : pids) {
    int status;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++bad;
  }
  EQ(bad, 0);
  std::uint32_t values = 0;
  EQ(RegOpenKeyExW(kCurrentUser, u"Proc\\Many", 0, kKeyRead, &k), kSuccess);
  EQ(RegQueryInfoKeyW(k, nullptr, &values), kSuccess);
  // 6 writers with 60 names each give 360 values; a lost write would make the count smaller.
  EQ(values, static_cast<std::uint32_t>(kWriters * kWrites));
  RegCloseKey(k);
}

// The table sets the order of the run, and the name serves both as label in failures and as text
// for the filter in main.
struct Test {
  const char* name;
  void (*run)();
} tests[] = {
    {"utf-8 decoding", testUtf8Decoding},
    {"utf-8 encoding", testUtf8Encoding},
    {"conversion limits", testConversionLimits},
    {"environment expansion", testExpansion},
    {"missing store reads empty", testMissingStoreReadsEmpty},
    {"first write creates private files", testFirstWriteCreatesPrivateFiles},
    {"location", testLocation},
    {"values and types", testValuesAndTypes},
    {"enumeration buffers", testEnumerationBuffers},
    {"subkey order and case", testSubkeyOrderAndCase},
    {"paths", testPaths},
    {"handles and access", testHandlesAndAccess},
    {"classes root", testClassesRoot},
    {"narrow services", testNarrowServices},
    {"deleting", testDeleting},
    {"batch", testBatch},
    {"foreign files", testForeignFiles},
    {"read-only and other users", testReadOnlyAndOtherUsers},
    {"full disk", testFullDisk},
    {"processes", testProcesses},
};

}  // namespace

int main(int argc, char** argv) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen letters over the
  // X's.
  char tmpl[] = "/tmp/store_test.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 2;
  base = tmpl;
  for (const Test& t : tests) {
    // The first argument selects tests by a part of their name: "utf-8" runs the decoding and
    // encoding tests. Skipped tests are not counted.
    if (argc > 1 && std::strstr(t.name, argv[1]) == nullptr) continue;
    current = t.name;
    // The distance from the start of the table is the test's index, which gives the directories 0,
    // 1, 2 and so on, unchanged by the filter.
    useStore(base + "/" + std::to_string(&t - tests));
    t.run();
    // Closes the hives before the next test changes the location and before the directories are
    // removed.
    store::shutdown();
  }
  std::string clean = "rm -rf '" + base + "'";
  if (std::system(clean.c_str()) != 0) std::printf("could not remove %s\n", base.c_str());
  std::printf("%d passed, %d failed\n", passed, failed);
  // A failed cleanup is printed but does not affect the status: 0 means no check failed, 1 that
  // some did, and 2 is kept for a missing temporary directory.
  return failed == 0 ? 0 : 1;
}
