// The names and data of every value of one key under HKEY_CURRENT_USER.
#pragma once

#include <vector>

#include "addon/text.h"

struct ValueList {
  std::vector<Utf8Text> names;
  std::vector<Utf8Text> data;  // entry i belongs to names[i]
};

// The path is narrow text handed on byte for byte. Values whose name or data do not
// fit the buffers are left out of both lists. False when the key cannot be read.
bool listValues(const Utf8Text& path, ValueList* list);
