// The native side of the memory measurement: the heap in use (glibc's mallinfo2) before
// and after many rounds of the services each exported function makes, without the
// engine's own allocations in the way (glibc only). `node test/reliability/full-run.js
// heap` builds it (test/native/build.sh heap_growth) and runs it; by hand:
//   REGISTRY_STORE=/tmp/scratch build/native/heap_growth [ROUNDS]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/registry_services.h"

using namespace platform;

namespace {

const char16_t kKey[] = u"Software\\Memory";

// Opens, queries into a buffer of the given size, and closes, as the reads do.
template <std::size_t kBytes>
void readValue(const char16_t* name) {
  Key key;
  if (RegOpenKeyExW(kCurrentUser, kKey, 0, kKeyQueryValue, &key) != kSuccess) std::abort();
  std::uint8_t data[kBytes];
  std::uint32_t type = 0, size = sizeof data;
  RegQueryValueExW(key, name, &type, data, &size);
  RegCloseKey(key);
}

void list() {
  Key key;
  if (RegOpenKeyExA(kCurrentUser, "Software\\Memory", 0, kKeyRead, &key) != kSuccess) std::abort();
  std::uint32_t subkeys = 0, values = 0;
  RegQueryInfoKeyA(key, &subkeys, &values);
  for (std::uint32_t i = 0; i < values; ++i) {
    char name[256];
    std::uint8_t data[8192];
    std::uint32_t nameLength = 255, size = 8191;
    RegEnumValueA(key, i, name, &nameLength, nullptr, data, &size);
  }
  RegCloseKey(key);
}

void write(std::uint32_t type, const void* data, std::uint32_t size) {
  Key key;
  if (RegCreateKeyExW(kCurrentUser, kKey, 0, kKeySetValue, &key) != kSuccess) std::abort();
  if (RegSetValueExW(key, type == kRegSz ? u"text" : u"number", type,
                     static_cast<const std::uint8_t*>(data), size) != kSuccess) {
    std::abort();
  }
  RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
  const long rounds = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::u16string text = u"value value value";
  const std::uint32_t number = 42;
  write(kRegSz, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2));
  write(kRegDword, &number, 4);
  const std::pair<const char*, std::function<void(long)>> cases[] = {
      {"getString", [](long) { readValue<4096>(u"text"); }},
      {"getUInt32", [](long) { readValue<4>(u"number"); }},
      {"getKeyValues", [](long) { list(); }},
      {"setString", [&](long i) {
         std::u16string t = text + static_cast<char16_t>(u'0' + i % 10);
         write(kRegSz, t.c_str(), static_cast<std::uint32_t>((t.size() + 1) * 2));
       }},
      {"setUInt32", [](long i) {
         std::uint32_t n = static_cast<std::uint32_t>(i);
         write(kRegDword, &n, 4);
       }},
  };
  for (const auto& [name, run] : cases) {
    for (long i = 0; i < rounds / 10; ++i) run(i);
    const std::size_t before = mallinfo2().uordblks;
    for (long i = 0; i < rounds; ++i) run(i);
    const std::size_t after = mallinfo2().uordblks;
    std::printf("%s: %ld bytes\n", name, static_cast<long>(after) - static_cast<long>(before));
  }
  return 0;
}
