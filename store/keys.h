// Keys as the services see them: a view of one key in one hive, or for
// HKEY_CLASSES_ROOT of the same key in both (HKCU\Software\Classes over
// HKLM\Software\Classes), and the table of open handles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry_services.h"
#include "store/hive.h"
#include "store/location.h"
#include "store/names.h"

namespace platform {
namespace store {

struct Side {
  Hive* hive = nullptr;  // null: the view has no copy in this hive
  std::int64_t id = 0;   // 0: the key does not exist in this hive
};

struct View {
  Side sides[2];  // by HiveId
  bool classes = false;
  std::size_t depth = 0;  // levels below the root the caller named
  std::vector<std::u16string> path;  // below Software\Classes, for classes views
  Side& user() { return sides[0]; }
  Side& machine() { return sides[1]; }
};

struct ValueRef {
  HiveId side;
  std::int64_t id;
};

// What the store holds for one handle it gave out: the key and the listings read through it.
struct HandleEntry {
  View view;
  std::uint32_t access = 0;
  // Listings of this handle's snapshot, reloaded after the process writes.
  std::uint64_t subkeysGeneration = ~std::uint64_t{0};
  std::vector<std::u16string> subkeys;
  std::uint64_t valuesGeneration = ~std::uint64_t{0};
  std::vector<ValueRef> values;
};

// The key a service call works on: a predefined root or an open handle, with the
// hives it reads held in one snapshot for the call.
class Target {
 public:
  explicit Target(Key key);
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  std::int32_t code() const { return code_; }  // kSuccess or ERROR_INVALID_HANDLE
  bool allows(std::uint32_t access) const { return (access_ & access) == access; }
  bool predefined() const { return open_ == nullptr; }
  View& view() { return *view_; }
  HandleEntry* open() { return open_; }

 private:
  std::int32_t code_ = kSuccess;
  std::uint32_t access_ = 0;
  View own_;
  View* view_ = &own_;
  HandleEntry* open_ = nullptr;
};

// Keys nest at most this many levels below a root, as on Windows.
constexpr std::size_t kMaxDepth = 512;

// Software\Classes, where both copies of HKEY_CLASSES_ROOT live.
const Parts& classesPath();

std::int64_t walk(Hive* hive, std::int64_t from, const Parts& parts);
// The view of parts below v; no side has an id when the key exists nowhere.
View descend(View& v, const Parts& parts);
bool found(const View& v);
// Inside a write of hive: finds or makes every part below from.
bool makePath(Hive* hive, std::int64_t from, const Parts& parts, std::int64_t* id);

// Open handles. A new handle holds its hives and their snapshot until closed.
Key addHandle(const View& view, std::uint32_t access);
bool closeHandle(Key key);  // false for an unknown handle

// Listings in enumeration order, from the handle's cache when there is one.
const std::vector<std::u16string>& subkeyNames(Target& t, std::vector<std::u16string>* scratch);
const std::vector<ValueRef>& valueRefs(Target& t, std::vector<ValueRef>* scratch);

}  // namespace store
}  // namespace platform
