// registry-store query: one value, or a key's values and its subkeys one level down, or
// with tree everything below it.
#pragma once

#include <string>

namespace reg {

// key as given on the command line (UTF-8); name null for the whole key, empty for its
// unnamed value. With tree, the key and every key below it with their values, or with a
// name each key that has that value. Writes .reg text (UTF-8, LF) to stdout; returns
// the exit status (0, 1, or 2 for a malformed key or name).
int queryKey(const std::string& key, const std::string* name, bool tree);

}  // namespace reg
