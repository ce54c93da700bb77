// Every key and value of a tree, for comparing two registries' contents.
#pragma once

#include <functional>
#include <string>

#include "platform/registry_services.h"

// One line per key ("key" and its path below the top, the top itself as "") and per
// value ("value", key path, name, type, data). False when the top cannot be opened.
bool dumpTree(platform::Key root, const std::u16string& subkey,
              const std::function<void(const std::string&)>& emit);
