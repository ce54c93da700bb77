// String reads: one root, or the search over the roots with a default.
#pragma once

#include "platform/text.h"
#include "platform/registry_services.h"

// REG_SZ and REG_MULTI_SZ drop one trailing unit; REG_EXPAND_SZ is expanded.
bool readStringValue(platform::Key root, const char16_t* subkey, const WideText& name,
                     WideText* value);

// Rooted paths read their root; others try HKCU, HKLM, then HKCR. False when none has it.
bool findString(const WideText& path, const WideText& name, WideText* value);
// As findString, with a default for a miss, taken by value so that it is handed back
// without a copy.
WideText lookupString(const WideText& path, const WideText& name, WideText fallback);
