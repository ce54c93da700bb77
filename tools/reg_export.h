// registry-store export: a key and everything below it as .reg text on stdout.
#pragma once

#include <string>

namespace reg {

// key is ROOT or ROOT\path as given on the command line (UTF-8); null exports
// HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER. Returns the exit status (0 or 1).
int exportKeys(const std::string* key, bool utf16);

}  // namespace reg
