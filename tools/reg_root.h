// The three roots a .reg file or the command line may name, and key paths below them.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry_services.h"

namespace reg {

// Splits "ROOT" or "ROOT\sub\key": ROOT is HKEY_CURRENT_USER, HKCU, HKEY_LOCAL_MACHINE,
// HKLM, HKEY_CLASSES_ROOT or HKCR in any ASCII case; *subkey is the rest, empty for
// the root itself. False, with *reason, for another root, or a key name that is empty
// or longer than the registry's 255 units.
bool splitKeyPath(std::u16string_view path, platform::Key* root, std::u16string* subkey,
                  std::string* reason);

// The full name, as an export writes it.
const char16_t* rootName(platform::Key root);

}  // namespace reg
