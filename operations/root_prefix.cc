#include "operations/root_prefix.h"

#include <cstdint>
#include <cstring>

namespace {

// A prefix as the comparison takes it: its units with letters in lowercase, and 0x20
// in each letter's place. Setting bit 5 makes the two cases of an ASCII letter one unit
// and no other unit that one, so that four units at a time a path matches where its
// units with those bits set are the lowercase ones; every call of the add-on asks.
struct RootPrefix {
  RootPrefix(const char* text, platform::Key key) : root(key) {
    for (; text[length] != '\0'; ++length) {
      const char c = text[length];
      const bool letter = c >= 'A' && c <= 'Z';
      lower[length] = static_cast<char16_t>(letter ? c | 0x20 : c);
      letters[length] = letter ? 0x20 : 0;
    }
  }
  platform::Key root;
  std::size_t length = 0;
  char16_t lower[20] = {};
  char16_t letters[20] = {};
};

std::uint64_t word(const char16_t* at) {
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// The path holds at least the prefix's length; the last word may overlap the one before.
bool matches(const char16_t* units, const RootPrefix& p) {
  std::uint64_t differ = 0;
  for (std::size_t k = 0; k + 4 <= p.length; k += 4) {
    differ |= (word(units + k) | word(p.letters + k)) ^ word(p.lower + k);
  }
  const std::size_t last = p.length - 4;
  differ |= (word(units + last) | word(p.letters + last)) ^ word(p.lower + last);
  return differ == 0;
}

const RootPrefix& prefix(int which) {
  static const RootPrefix prefixes[] = {
      {"HKEY_CURRENT_USER\\", platform::kCurrentUser},
      {"HKEY_LOCAL_MACHINE\\", platform::kLocalMachine},
      {"HKEY_CLASSES_ROOT\\", platform::kClassesRoot},
  };
  return prefixes[which];
}

}  // namespace

RootSplit splitRootPrefix(const WideText& path) {
  RootSplit split;
  split.remainder = path.c_str();
  // Every prefix begins "HKEY_", and the units after it tell which one it can be.
  if (path.size() < 7 || asciiUpper(path[0]) != u'H') return split;
  const RootPrefix& p = asciiUpper(path[5]) == u'L'   ? prefix(1)
                        : asciiUpper(path[6]) == u'L' ? prefix(2)
                                                      : prefix(0);
  if (path.size() < p.length || !matches(path.data(), p)) return split;
  split.rooted = true;
  split.root = p.root;
  split.remainder = path.c_str() + p.length;
  return split;
}
