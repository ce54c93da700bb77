// registry-store export: a key and everything below it as .reg text, on stdout or in a
// file; and the tree walk that query /s shares.
#pragma once

#include <string>

#include "platform/registry_services.h"

namespace reg {

class Enumerator;
class RegWriter;

// What a walk down a tree writes, and for which command's messages.
struct TreeWalk {
  const char* command;
  Enumerator* names;
  RegWriter* writer;
  platform::Key root;
  // With a name, only the keys that have that value, each with only that value;
  // *found then tells whether any had it.
  const std::u16string* onlyValue = nullptr;
  bool* found = nullptr;
};

// Writes the key top (as the store spells it) and everything below it, depth first,
// subkeys in enumeration order, each opened from its parent's handle. False when it
// failed, reported on stderr.
bool writeTree(const TreeWalk& walk, const std::u16string& top);

// key is ROOT or ROOT\path as given on the command line (UTF-8); null exports
// HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER. To stdout, UTF-8 or with utf16 UTF-16LE
// with BOM; to file always UTF-16LE with BOM, an existing file replaced only with
// replace. Returns the exit status (0, 1, or 2 for a malformed key).
int exportKeys(const std::string* key, bool utf16, const std::string* file, bool replace);

}  // namespace reg
