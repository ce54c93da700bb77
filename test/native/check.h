// What the store's native tests share: the checks, the test table and the helpers that
// read and write through the services. Each area file adds its tests with TEST.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/registry_services.h"

namespace native_test {

void check(bool ok, const char* what, int line);
// Says the rest of the current test cannot run here: reported as skipped, or as a
// failure under REGISTRY_REQUIRE_TOOLS=1.
void skip(const char* reason);

struct Registration {
  Registration(const char* name, void (*run)());
};

extern std::string base;      // parent of every test's store
extern std::string storeDir;  // the current test's store directory
extern const char* current;

using Names = std::vector<std::u16string>;

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
int mode(const std::string& path);

void useStore(const std::string& dir);
std::string user();
std::string machine();

std::int32_t setSz(platform::Key root, const char16_t* path, const char16_t* name,
                   const std::u16string& v);
// The REG_SZ text without its terminator, or "<...>" saying why it cannot be read.
std::u16string getSz(platform::Key root, const char16_t* path, const char16_t* name);
std::int32_t setRaw(platform::Key key, const char16_t* name, std::uint32_t type,
                    const std::string& data);
std::int32_t openRc(platform::Key root, const char16_t* path,
                    std::uint32_t access = platform::kKeyRead);
Names subkeys(platform::Key key);
Names valueNames(platform::Key key);

int statusOf(pid_t pid);
// A child shares no SQLite connection with its parent: every hive is closed first.
pid_t forkClean();
// Runs fn in a child process; its result is the child's exit status.
int inChild(const std::function<int()>& fn);

// Another process, started now and running fn only when asked to.
class DeferredChild {
 public:
  explicit DeferredChild(const std::function<int()>& fn);
  int run();

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// In a child: become an ordinary user (when we are root), so permissions apply.
bool dropPrivileges();

}  // namespace native_test

#define CHECK(c) ::native_test::check((c), #c, __LINE__)
#define EQ(a, b) ::native_test::check((a) == (b), #a " == " #b, __LINE__)
#define TEST_JOIN2(a, b) a##b
#define TEST_JOIN(a, b) TEST_JOIN2(a, b)
#define TEST(name, fn) static const ::native_test::Registration TEST_JOIN(registered_, __LINE__)(name, fn)
