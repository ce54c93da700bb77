// Owns one registry key handle and closes it on every path.
#pragma once

#include "platform/registry_services.h"

class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() { close(); }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  // For the services to write the opened handle into.
  platform::Key* out() {
    close();
    return &key_;
  }
  platform::Key get() const { return key_; }
  bool isOpen() const { return key_ != platform::Key::none; }

  void close() {
    if (key_ != platform::Key::none) platform::RegCloseKey(key_);
    key_ = platform::Key::none;
  }

 private:
  platform::Key key_ = platform::Key::none;
};

// Opens root\subkey for querying values, once more in the 64-bit view when that fails
// and there is such a view: elsewhere the retry would only ask the same question again.
inline bool openForQuery(platform::Key root, const char16_t* subkey, OpenKey* key) {
  using namespace platform;
  if (RegOpenKeyExW(root, subkey, 0, kKeyQueryValue, key->out()) == kSuccess && key->isOpen())
    return true;
  if (!hasRegistryViews()) return false;
  return RegOpenKeyExW(root, subkey, 0, kKeyQueryValue | kKeyWow64_64Key, key->out()) == kSuccess &&
         key->isOpen();
}
