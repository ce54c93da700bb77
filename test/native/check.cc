// The runner of the store's native tests: each test in a fresh store directory, the
// tests whose name contains argv[1] or all of them. Prints "N passed, N failed" and
// "skipped: TEST: REASON" for each test that could not run in full; exits non-zero on
// any failure.
#include "test/native/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/state.h"

namespace native_test {

using namespace platform;

std::string base;
std::string storeDir;
// The running test's name, set by main before each run so that check and skip can name it.
const char* current = "";

namespace {

// These count calls of check, not tests; a skip that is not allowed adds to failed as well.
int passed = 0, failed = 0;

struct Test {
  const char* name;
  void (*run)();
};

// Registration objects may be constructed before main, in no fixed order across source files. A
// static inside the function exists from its first use, whichever of them comes first.
std::vector<Test>& tests() {
  static std::vector<Test> all;
  return all;
}

}  // namespace

// Only the pointer to the name is kept, so the text must last for the whole run, as a literal
// does.
Registration::Registration(const char* name, void (*run)()) { tests().push_back({name, run}); }

void check(bool ok, const char* what, int line) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s (line %d): %s\n", current, line, what);
  }
}

// Under REGISTRY_REQUIRE_TOOLS=1 (CI, where everything a test needs is there) a skip
// is a failure, as in the JavaScript tests.
void skip(const char* reason) {
  const char* tools = std::getenv("REGISTRY_REQUIRE_TOOLS");
  if (tools && std::strcmp(tools, "1") == 0) {
    ++failed;
    std::printf("FAIL %s: cannot run here: %s (REGISTRY_REQUIRE_TOOLS=1)\n", current, reason);
    return;
  }
  std::printf("skipped: %s: %s\n", current, reason);
}

// A file that cannot be opened gives the same empty string as an empty file; use exists to tell
// them apart.
std::string readFile(const std::string& path) {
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

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike exists. The result is the permission bits with setuid, setgid and sticky,
// or -1 when stat fails.
int mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets the variable and storeDir together, so that user() and machine() give paths in the
// directory it names. The directory itself is not created here.
void useStore(const std::string& dir) {
  storeDir = dir;
  setenv("REGISTRY_STORE", dir.c_str(), 1);
}

std::string user() { return storeDir + "/user.db"; }
std::string machine() { return storeDir + "/machine.db"; }

std::int32_t setSz(Key root, const char16_t* path, const char16_t* name, const std::u16string& v) {
  Key k;
  std::int32_t rc = RegCreateKeyExW(root, path, 0, kKeySetValue, &k);
  if (rc != kSuccess) return rc;
  // The size is in bytes and includes the terminator: "ab" is written as 6.
  rc = RegSetValueExW(k, name, kRegSz, reinterpret_cast<const std::uint8_t*>(v.c_str()),
                      static_cast<std::uint32_t>((v.size() + 1) * 2));
  RegCloseKey(k);
  return rc;
}

// Failures come back as marker texts in angle brackets, so a comparison with the expected string
// fails and shows the step. Only the last digit of an open error is kept: 5 gives "<open 5>".
std::u16string getSz(Key root, const char16_t* path, const char16_t* name) {
  Key k;
  std::int32_t rc = RegOpenKeyExW(root, path, 0, kKeyQueryValue, &k);
  if (rc != kSuccess) return u"<open " + std::u16string(1, static_cast<char16_t>(u'0' + rc % 10)) + u">";
  char16_t buf[512] = {};
  std::uint32_t type = 0, size = sizeof buf - 2;
  rc = RegQueryValueExW(k, name, &type, reinterpret_cast<std::uint8_t*>(buf), &size);
  RegCloseKey(k);
  if (rc != kSuccess) return u"<query>";
  if (type != kRegSz) return u"<type>";
  // Drops the terminator that setSz stores: 6 bytes are 3 units, so 2 are returned. Empty data
  // gives an empty string instead of wrapping below zero.
  return std::u16string(buf, size / 2 ? size / 2 - 1 : 0);
}

// Writes the bytes exactly as given, with no terminator added, so data that setSz would not
// produce can be stored.
std::int32_t setRaw(Key key, const char16_t* name, std::uint32_t type, const std::string& data) {
  return RegSetValueExW(key, name, type, reinterpret_cast<const std::uint8_t*>(data.data()),
                        static_cast<std::uint32_t>(data.size()));
}

std::int32_t openRc(Key root, const char16_t* path, std::uint32_t access) {
  Key k;
  std::int32_t rc = RegOpenKeyExW(root, path, 0, access, &k);
  if (rc == kSuccess) RegCloseKey(k);
  return rc;
}

Names subkeys(Key key) {
  Names out;
  char16_t name[300];
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t n = 300;
    // Whatever the error, it ends the list, so a failure partway looks like a shorter list.
    if (RegEnumKeyExW(key, i, name, &n) != kSuccess) break;
    out.emplace_back(name, n);
  }
  return out;
}

Names valueNames(Key key) {
  Names out;
  char16_t name[300];
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t n = 300;
    if (RegEnumValueW(key, i, name, &n, nullptr, nullptr, nullptr) != kSuccess) break;
    out.emplace_back(name, n);
  }
  return out;
}

// A child killed by a signal gives 100 plus its number, so signal 9 reads as 109.
int statusOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Both steps must come before fork, since the child gets a copy of what the process holds at that
// moment; unflushed output could otherwise be printed twice.
pid_t forkClean() {
  std::fflush(stdout);
  store::shutdown();
  return fork();
}

int inChild(const std::function<int()>& fn) {
  pid_t pid = forkClean();
  // _exit keeps the child from running the parent's exit handlers. Checks made in fn count only in
  // the child's memory, so the outcome has to travel in the return value, of which 8 bits arrive.
  if (pid == 0) _exit(fn());
  return statusOf(pid);
}

// Forks at once, but the child waits on the pipe until run sends it a byte, so the parent can act
// in between.
DeferredChild::DeferredChild(const std::function<int()>& fn) {
  if (pipe(pipe_) != 0) return;
  pid_ = forkClean();
  if (pid_ == 0) {
    char go;
    // Without this the child's own copy of the write end would keep the pipe open, and read would
    // never see the end if the parent went away. In that case the child exits with 99.
    close(pipe_[1]);
    _exit(read(pipe_[0], &go, 1) == 1 ? fn() : 99);
  }
  close(pipe_[0]);
}

// Call it once: it closes the pipe and collects the child. 98 means the byte could not be sent.
int DeferredChild::run() {
  if (write(pipe_[1], "g", 1) != 1) return 98;
  close(pipe_[1]);
  return statusOf(pid_);
}

bool dropPrivileges() {
  if (geteuid() != 0) return true;
  // The user goes last, because without root the process may no longer change its groups. This
  // cannot be undone, so as root call it in a child.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

}  // namespace native_test

int main(int argc, char** argv) {
  using namespace native_test;
  char tmpl[] = "/tmp/store_test.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 2;
  base = tmpl;
  int n = 0;
  for (const Test& t : tests()) {
    // Counted before the filter, so a test has the same directory number in a full and a filtered
    // run.
    ++n;
    if (argc > 1 && std::strstr(t.name, argv[1]) == nullptr) continue;
    current = t.name;
    useStore(base + "/" + std::to_string(n));
    t.run();
    store::shutdown();
  }
  std::string clean = "rm -rf '" + base + "'";
  // A failed cleanup is reported but does not change the exit code.
  if (std::system(clean.c_str()) != 0) std::printf("could not remove %s\n", base.c_str());
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
