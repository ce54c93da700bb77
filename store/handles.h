// The table of open handles, the key a service call works on, and the listings each
// handle keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_services.h"
#include "store/resolved_key.h"
#include "store/status.h"

namespace platform {
namespace store {

// What the store holds for one handle it gave out: the key and the listings read through it.
struct HandleEntry {
  ResolvedKey key;
  std::uint32_t access = 0;
  // Listings of this handle's snapshot, reloaded after the process writes.
  std::uint64_t subkeysGeneration = ~std::uint64_t{0};
  std::vector<std::u16string> subkeys;
  std::uint64_t valuesGeneration = ~std::uint64_t{0};
  std::shared_ptr<const std::vector<ListedValue>> values;
  std::size_t valuesMost = 0;  // the bound values' data was read with
};

// The key a service call works on: a predefined root or an open handle, with the
// hives it reads held in one snapshot for the call.
class CallKey {
 public:
  explicit CallKey(Key key);
  ~CallKey();
  CallKey(const CallKey&) = delete;
  CallKey& operator=(const CallKey&) = delete;

  Status status() const { return status_; }  // ok or invalidHandle
  bool allows(std::uint32_t access) const { return (access_ & access) == access; }
  bool predefined() const { return open_ == nullptr; }
  ResolvedKey& key() { return *key_; }
  HandleEntry* open() { return open_; }

 private:
  Status status_ = Status::ok;
  std::uint32_t access_ = 0;
  ResolvedKey own_;
  ResolvedKey* key_ = &own_;
  HandleEntry* open_ = nullptr;
};

// Open handles. A new handle holds its hives and their snapshot until closed.
// Key::none when a million are open.
Key addHandle(const ResolvedKey& key, std::uint32_t access);
bool closeHandle(Key key);  // false for an unknown handle
void closeAllHandles();

// Listings in enumeration order, from the handle's cache when there is one; values'
// data read only when it is at most `most` bytes.
const std::vector<std::u16string>& subkeyNames(CallKey& t, std::vector<std::u16string>* scratch);
std::shared_ptr<const std::vector<ListedValue>> valueList(CallKey& t, std::size_t most);

}  // namespace store
}  // namespace platform
