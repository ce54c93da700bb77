// registry-store query: one value, or a key's values and its subkeys one level down.
#pragma once

#include <string>

namespace reg {

// key as given on the command line (UTF-8); name null for the whole key, empty for its
// unnamed value. Writes .reg text (UTF-8, LF) to stdout; returns the exit status (0 or 1).
int queryKey(const std::string& key, const std::string* name);

}  // namespace reg
