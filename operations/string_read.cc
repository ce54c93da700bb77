/*
 * Reads registry strings into the caller's text, either from one root or by searching several in
 * order. findString splits the path and calls readStringValue for each candidate root, and
 * lookupString puts a default on top of it. The raw bytes land in a fixed stack buffer, and the
 * value's type then decides whether they are trimmed or expanded. The output is written only on
 * success, so a miss leaves it as it was.
 */
#include "operations/string_read.h"

#include "operations/open_key.h"
#include "operations/root_prefix.h"

namespace {

constexpr std::uint32_t kRawBytes = 4096;
constexpr std::uint32_t kExpansionUnits = 2048;

// Into the caller's text, whose storage it may be keeping for the purpose.
void assignWithoutLastUnit(const char16_t* units, std::uint32_t size, WideText* out) {
  // Six bytes are three units, of which two are kept. The test for less than 2 stops the
  // subtraction from wrapping below zero.
  out->assign(units, size < 2 ? 0 : size / 2 - 1);
}

// An expansion that fails or would not fit gives the text as stored, never a cut one.
void assignExpanded(const char16_t* units, std::uint32_t size, WideText* out) {
  WideText source(units, size / 2);
  // Only the text before the first null is expanded.
  source.resize(source.find(u'\0') == WideText::npos ? source.size() : source.find(u'\0'));
  char16_t destination[kExpansionUnits] = {};
  const std::uint32_t needed =
      platform::ExpandEnvironmentStringsW(source.c_str(), destination, kExpansionUnits - 1);
  // The count includes the terminator, so 2047 still fits the capacity passed and 2048 does not.
  if (needed == 0 || needed > kExpansionUnits - 1) return assignWithoutLastUnit(units, size, out);
  out->assign(destination);
}

}  // namespace

bool readStringValue(platform::Key root, const char16_t* subkey, const WideText& name,
                     WideText* value) {
  using namespace platform;
  char16_t units[kRawBytes / 2];
  std::uint32_t type = 0;
  std::uint32_t size = kRawBytes;
  std::int32_t result;
  {
    OpenKey key;
    if (!openForQuery(root, subkey, &key)) return false;
    result = RegQueryValueExW(key.get(), name.c_str(), &type, reinterpret_cast<std::uint8_t*>(units),
                              &size);
  }
  // A value larger than kRawBytes ends here too, since the query then reports more data instead of
  // success.
  if (result != kSuccess) return false;
  if ((type == kRegSz || type == kRegMultiSz) && size >= 2) {
    assignWithoutLastUnit(units, size, value);
    return true;
  }
  if (type == kRegExpandSz && size >= 1) {
    assignExpanded(units, size, value);
    return true;
  }
  return false;
}

bool findString(const WideText& path, const WideText& name, WideText* value) {
  // Spans the attempts on all roots, so they share one bracketed call.
  const platform::RegistryCall call;
  const RootSplit split = splitRootPrefix(path);
  if (split.rooted) return readStringValue(split.root, split.remainder, name, value);
  for (platform::Key root : {platform::kCurrentUser, platform::kLocalMachine, platform::kClassesRoot}) {
    if (readStringValue(root, path.c_str(), name, value)) return true;
  }
  return false;
}

WideText lookupString(const WideText& path, const WideText& name, WideText fallback) {
  WideText value;
  if (findString(path, name, &value)) return value;  // moved, not copied
  return fallback;
}
