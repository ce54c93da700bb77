// ExpandEnvironmentStringsW against a model of its rules, over a fixed environment:
// the count is always the expansion's length plus its terminator, a sufficient
// capacity gets exactly the expansion, and no capacity is ever overrun.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "fuzz/utf_reference.h"
#include "platform/registry_services.h"

namespace {

struct Variable {
  const char* name;
  const char* value;
};

// Names as a JavaScript program would meet them: mixed case, empty, long, non-ASCII.
const Variable kEnvironment[] = {
    {"A", "1"},
    {"Path", "/usr/bin:/bin"},
    {"EMPTY", ""},
    {"PERCENT", "%A%"},
    {"UNI", "\xC3\xA9\xF0\x9F\x98\x80"},
    {"LONG", nullptr},  // filled with 3000 characters below
};

std::u16string widen(const char* utf8) {
  bool valid;
  return fuzz::encodeUtf16(
      fuzz::decodeUtf8(reinterpret_cast<const std::uint8_t*>(utf8), std::strlen(utf8), &valid));
}

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool sameName(const std::u16string& a, const char* b) {
  const std::u16string wide = widen(b);
  if (a.size() != wide.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(wide[i])) return false;
  }
  return true;
}

const std::string& longValue() {
  static const std::string value(3000, 'L');
  return value;
}

bool lookup(const std::u16string& name, std::u16string* value) {
  for (const Variable& v : kEnvironment) {
    if (sameName(name, v.name)) {
      *value = widen(v.value != nullptr ? v.value : longValue().c_str());
      return true;
    }
  }
  return false;
}

// %NAME% of a defined name becomes its value, not expanded again; anything else,
// an unclosed % included, stays as written.
std::u16string expand(const std::u16string& source) {
  std::u16string out;
  std::size_t i = 0;
  while (i < source.size()) {
    const std::size_t close = source[i] == u'%' ? source.find(u'%', i + 1) : std::u16string::npos;
    if (close == std::u16string::npos) {
      out += source[i++];
      continue;
    }
    std::u16string value;
    if (lookup(source.substr(i + 1, close - i - 1), &value)) {
      out += value;
    } else {
      out += source.substr(i, close - i + 1);
    }
    i = close + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  clearenv();
  for (const Variable& v : kEnvironment) {
    setenv(v.name, v.value != nullptr ? v.value : longValue().c_str(), 1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Units of two bytes, with the input's zero units ending it as the terminator would.
  std::u16string source;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    source.push_back(unit);
  }
  const std::u16string expected = expand(source);
  const auto needed = static_cast<std::uint32_t>(expected.size() + 1);

  FUZZ_CHECK(platform::ExpandEnvironmentStringsW(source.c_str(), nullptr, 0) == needed);
  for (std::uint32_t capacity : {needed, needed - 1, 1u, needed + 7}) {
    if (capacity == 0) continue;
    std::unique_ptr<char16_t[]> block(new char16_t[capacity]);
    const std::uint32_t result =
        platform::ExpandEnvironmentStringsW(source.c_str(), block.get(), capacity);
    FUZZ_CHECK(result == needed);
    if (capacity >= needed) FUZZ_CHECK(std::u16string(block.get()) == expected);
  }
  return 0;
}
