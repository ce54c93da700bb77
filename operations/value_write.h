// Writes: create the key and any missing keys above it, then store one value.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "platform/registry_services.h"

bool writeDwordValue(platform::Key root, const char16_t* subkey, const WideText& name,
                     std::uint32_t value);
// Stores the units up to the first null, plus one terminator.
bool writeStringValue(platform::Key root, const char16_t* subkey, const WideText& name,
                      const WideText& text);

// The same for a whole path; a path without a root prefix writes nothing.
bool writeDwordAtPath(const WideText& path, const WideText& name, std::uint32_t value);
bool writeStringAtPath(const WideText& path, const WideText& name, const WideText& text);
