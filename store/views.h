// Keys as the services see them: a view of one key in one hive, or for
// HKEY_CLASSES_ROOT of the same key in both (HKCU\Software\Classes over
// HKLM\Software\Classes), and finding the keys below one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace store
}  // namespace platform
