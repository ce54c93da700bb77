// A value's type and data as given on the command line, as registry bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reg {

// type is a name (REG_SZ, REG_DWORD, ... in any case) or a number, decimal or 0x-hex,
// for any type. Text types take UTF-8 text, REG_MULTI_SZ with its strings split at "\0";
// REG_DWORD, REG_DWORD_BIG_ENDIAN and REG_QWORD a number, decimal or 0x-hex; every
// other type hex bytes, "0a0b" or "0a,0b" as .reg text writes them. False, with
// *reason, when the data does not fit the type.
bool parseValueData(const std::string& type, const std::string& data, std::uint32_t* typeCode,
                    std::vector<std::uint8_t>* bytes, std::string* reason);

// The type names parseValueData knows, for its messages.
std::string valueTypeNames();

}  // namespace reg
