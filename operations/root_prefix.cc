#include "operations/root_prefix.h"

namespace {

struct RootPrefix {
  const char* text;
  platform::Key root;
};

constexpr RootPrefix kPrefixes[] = {
    {"HKEY_CURRENT_USER\\", platform::kCurrentUser},
    {"HKEY_LOCAL_MACHINE\\", platform::kLocalMachine},
    {"HKEY_CLASSES_ROOT\\", platform::kClassesRoot},
};

std::size_t matchLength(const WideText& path, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= path.size() || asciiUpper(path[i]) != static_cast<char16_t>(prefix[i])) return 0;
  }
  return i;
}

}  // namespace

RootSplit splitRootPrefix(const WideText& path) {
  RootSplit split;
  split.remainder = path.c_str();
  // Every prefix begins "HKEY_", and the units after it tell which one it can be.
  if (path.size() < 7 || asciiUpper(path[0]) != u'H') return split;
  const char16_t fifth = asciiUpper(path[5]);
  const RootPrefix& prefix = fifth == u'L' ? kPrefixes[1]
                             : asciiUpper(path[6]) == u'L' ? kPrefixes[2]
                                                           : kPrefixes[0];
  const std::size_t length = matchLength(path, prefix.text);
  if (length == 0) return split;
  split.rooted = true;
  split.root = prefix.root;
  split.remainder = path.c_str() + length;
  return split;
}
