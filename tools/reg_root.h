// The three roots a .reg file or the command line may name, and key paths below them.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry_services.h"

namespace reg {

// Splits "ROOT" or "ROOT\sub\key", with or without one trailing "\": ROOT is
// HKEY_CURRENT_USER, HKCU, HKEY_LOCAL_MACHINE, HKLM, HKEY_CLASSES_ROOT or HKCR in any
// ASCII case; *subkey is the rest without the trailing "\", empty for the root itself.
// False, with *reason, for another root, a key name that is empty or longer than the
// registry's 255 units, or more levels than keys nest.
bool splitKeyPath(std::u16string_view path, platform::Key* root, std::u16string* subkey,
                  std::string* reason);

// The same for a KEY given on the command line, in UTF-8.
bool parseKeyArgument(const std::string& argument, platform::Key* root, std::u16string* subkey,
                      std::string* reason);

// The full name, as an export writes it.
const char16_t* rootName(platform::Key root);

}  // namespace reg
