// Which predefined root a key path names.
#pragma once

#include "addon/text.h"
#include "platform/registry_services.h"

struct RootSplit {
  bool rooted = false;
  platform::Key root = platform::Key::none;
  WideText remainder;  // the path after the prefix; empty names the root key itself
};

// Only the three full names with their backslash count, in any ASCII case.
RootSplit splitRootPrefix(const WideText& path);
