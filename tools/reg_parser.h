// Reads the text of one .reg file into the keys and values it names, without touching
// the registry, so that a whole import can be checked before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Called with each key, with its values, in file order; returning false stops the
// reading (parseRegFile then returns false with an empty reason).
using KeySink = std::function<bool(const KeyEntry&)>;

// Accepts "Windows Registry Editor Version 5.00" as UTF-16LE with BOM or as UTF-8 with
// or without BOM, and "REGEDIT4" as UTF-8. Only one key is held at a time, so a large
// file costs little beside its bytes.
bool parseRegFile(const std::string& bytes, const KeySink& each, ParseError* error);
// Every key of the file, in file order.
bool parseRegFile(const std::string& bytes, std::vector<KeyEntry>* keys, ParseError* error);

}  // namespace reg
