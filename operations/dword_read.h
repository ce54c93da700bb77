// 32-bit reads: REG_DWORD, or REG_BINARY of exactly four bytes, little-endian.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "platform/registry_services.h"

bool readDwordValue(platform::Key root, const char16_t* subkey, const WideText& name,
                    std::uint32_t* value);

// Rooted paths read their root; others try HKCU, then HKLM (never HKCR).
std::uint32_t lookupDword(const WideText& path, const WideText& name, std::uint32_t fallback);
