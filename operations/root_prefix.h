// Which predefined root a key path names.
#pragma once

#include "platform/text.h"
#include "platform/registry_services.h"

struct RootSplit {
  bool rooted = false;
  platform::Key root = platform::Key::none;
  // The path after the prefix, inside the path given, which must outlive it; empty
  // names the root key itself.
  const char16_t* remainder = u"";
};

// Only the three full names with their backslash count, in any ASCII case.
RootSplit splitRootPrefix(const WideText& path);
