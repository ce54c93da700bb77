// Reading keys for export and query: handles, enumeration with buffers that grow, and
// key paths as the store spells them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operations/open_key.h"
#include "platform/registry_services.h"

namespace reg {

// "ROOT\path" in UTF-8, for messages.
std::string shown(platform::Key root, const std::u16string& path);

// A key opened for reading, a handle of its own even for an empty path: the store keeps
// a handle's listings, so enumerating one by index does not list the key anew each time.
class ReadKey {
 public:
  std::int32_t open(platform::Key parent, const std::u16string& path);
  platform::Key get() const { return handle_; }

 private:
  OpenKey opened_;
  platform::Key handle_ = platform::Key::none;
};

// Enumeration with buffers that grow when the services ask for more.
class Enumerator {
 public:
  std::int32_t value(platform::Key key, std::uint32_t index, std::u16string* name,
                     std::uint32_t* type, std::vector<std::uint8_t>* data);
  std::int32_t subkey(platform::Key key, std::uint32_t index, std::u16string* name);

 private:
  bool growName();

  std::vector<char16_t> name_ = std::vector<char16_t>(16384);
  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(65536);
};

// The path as the store spells it, so that output keeps the keys' case; a name the
// enumeration does not show keeps the spelling given.
std::u16string storedSpelling(Enumerator& names, platform::Key root, const std::u16string& path);

}  // namespace reg
