/*
 * Turns a key path's text into a root and the subkey path below it, and a root back into its full
 * name. parseKeyArgument converts from UTF-8 and leaves the path rules to splitKeyPath, which
 * matches the first name against a table and then tests each remaining name and the depth. The
 * subkey is filled only once all names have passed, so a failure after the root is matched leaves
 * it empty.
 */
#include "tools/reg_root.h"

#include "platform/text.h"
#include "store/store.h"
#include "tools/reg_text.h"

namespace reg {

namespace {

struct RootSpelling {
  std::u16string_view name;
  platform::Key root;
};

constexpr RootSpelling kRoots[] = {
    {u"HKEY_CURRENT_USER", platform::kCurrentUser},   {u"HKCU", platform::kCurrentUser},
    {u"HKEY_LOCAL_MACHINE", platform::kLocalMachine}, {u"HKLM", platform::kLocalMachine},
    {u"HKEY_CLASSES_ROOT", platform::kClassesRoot},   {u"HKCR", platform::kClassesRoot},
};

}  // namespace

bool splitKeyPath(std::u16string_view path, platform::Key* root, std::u16string* subkey,
                  std::string* reason) {
  const std::size_t slash = path.find(u'\\');
  const std::u16string_view name = path.substr(0, slash);
  *root = platform::Key::none;
  for (const RootSpelling& spelling : kRoots) {
    if (sameIgnoringAsciiCase(name, spelling.name)) *root = spelling.root;
  }
  if (*root == platform::Key::none) {
    std::string shown;
    if (!utf16ToUtf8(std::u16string(name), &shown)) shown.assign(1, '?');
    *reason = "unknown root key \"" + shown +
              "\" (expected HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, "
              "HKCU, HKLM or HKCR)";
    return false;
  }
  subkey->clear();
  // One trailing "\" is taken as the add-on takes it; any other empty name is refused.
  if (slash == std::u16string_view::npos || slash + 1 == path.size()) return true;
  std::u16string_view rest = path.substr(slash + 1);
  // "HKCU\a\" becomes "a" here, while "HKCU\\" leaves nothing and is refused below as an empty
  // name.
  if (rest.back() == u'\\') rest.remove_suffix(1);
  std::size_t start = 0;
  for (std::size_t depth = 1;; ++depth) {
    if (depth > platform::store::kMaxDepth) {
      *reason = "keys nest at most " + std::to_string(platform::store::kMaxDepth) +
                " levels below their root";
      return false;
    }
    const std::size_t end = rest.find(u'\\', start);
    // The first test finds a leading or doubled separator, the second an empty last name, as in
    // the "a\" left over from "a\\".
    if (end == start || start == rest.size()) {
      *reason = "empty key name in path";
      return false;
    }
    // For "ab\cde" the lengths are 2 - 0 = 2 and then, with no separator left, 6 - 3 = 3.
    const std::size_t length = (end == std::u16string_view::npos ? rest.size() : end) - start;
    if (length > platform::store::kMaxKeyName) {
      *reason = "key name longer than " + std::to_string(platform::store::kMaxKeyName) + " characters";
      return false;
    }
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  subkey->assign(rest);
  return true;
}

bool parseKeyArgument(const std::string& argument, platform::Key* root, std::u16string* subkey,
                      std::string* reason) {
  std::u16string text;
  std::size_t bad = 0;
  if (!utf8ToUtf16(argument.data(), argument.size(), &text, &bad)) {
    *reason = "the key is not valid UTF-8";
    return false;
  }
  return splitKeyPath(text, root, subkey, reason);
}

// Any root but the first two comes out as HKEY_CLASSES_ROOT, so pass only a root that splitKeyPath
// has accepted.
const char16_t* rootName(platform::Key root) {
  if (root == platform::kCurrentUser) return u"HKEY_CURRENT_USER";
  if (root == platform::kLocalMachine) return u"HKEY_LOCAL_MACHINE";
  return u"HKEY_CLASSES_ROOT";
}

}  // namespace reg
