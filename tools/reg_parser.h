// Reads the text of one .reg file into the keys and values it names, without touching
// the registry, so that a whole import can be checked before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_services.h"

namespace reg {

struct ValueEntry {
  std::size_t line = 0;
  std::u16string name;  // empty: the key's unnamed value
  bool remove = false;  // "name"=-
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct KeyEntry {
  std::size_t line = 0;
  platform::Key root = platform::Key::none;
  std::u16string path;  // below the root; empty: the root itself
  bool remove = false;  // [-ROOT\path]
  std::vector<ValueEntry> values;
};

struct ParseError {
  std::size_t line = 0;
  std::string reason;
};

// Accepts "Windows Registry Editor Version 5.00" as UTF-16LE with BOM or as UTF-8 with
// or without BOM, and "REGEDIT4" as UTF-8. Fills *keys with the file's keys in file order.
bool parseRegFile(const std::string& bytes, std::vector<KeyEntry>* keys, ParseError* error);

}  // namespace reg
