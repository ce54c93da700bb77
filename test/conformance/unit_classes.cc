// Which units of the BMP are one name: writes every unit but U+0000 as a value name, in
// ascending order, with its own code as data, then reads each back. A read finds the
// last value written to its class, so the answers tell the classes. Prints one line per
// unit: its code and the answer, in hex.
#include <cstdint>
#include <cstdio>

#include "platform/registry_services.h"

int main() {
  using namespace platform;
  Key key = Key::none;
  if (RegCreateKeyExW(kCurrentUser, u"Software\\UnitClasses", 0, kKeyAllAccess, &key) != kSuccess) {
    std::fprintf(stderr, "cannot create the key\n");
    return 1;
  }
  for (std::uint32_t u = 1; u < 0x10000; ++u) {
    const char16_t name[2] = {static_cast<char16_t>(u), 0};
    if (RegSetValueExW(key, name, kRegDword, reinterpret_cast<const std::uint8_t*>(&u), sizeof u) != kSuccess) {
      std::fprintf(stderr, "cannot write %04X\n", static_cast<unsigned>(u));
      return 1;
    }
  }
  for (std::uint32_t u = 1; u < 0x10000; ++u) {
    const char16_t name[2] = {static_cast<char16_t>(u), 0};
    std::uint32_t answer = 0, size = sizeof answer, type = 0;
    if (RegQueryValueExW(key, name, &type, reinterpret_cast<std::uint8_t*>(&answer), &size) != kSuccess) answer = 0;
    std::printf("%04X %04X\n", static_cast<unsigned>(u), static_cast<unsigned>(answer));
  }
  RegCloseKey(key);
  return 0;
}
