// Keys as the services see them: a key resolved to its copy in one hive, or for
// HKEY_CLASSES_ROOT to its copies in both (HKCU\Software\Classes over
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

struct KeyCopy {
  Hive* hive = nullptr;  // null: the key has no copy in this hive
  std::int64_t id = 0;   // 0: the key does not exist in this hive
};

struct ResolvedKey {
  KeyCopy copies[2];  // by HiveId
  bool classes = false;
  std::size_t depth = 0;  // levels below the root the caller named
  std::vector<std::u16string> path;  // below Software\Classes, for classes keys
  KeyCopy& user() { return copies[0]; }
  KeyCopy& machine() { return copies[1]; }
};

// Software\Classes, where both copies of HKEY_CLASSES_ROOT live.
SplitPath& classesPath();

std::int64_t walk(Hive* hive, std::int64_t from, SplitPath& path);
// The key path below v; no copy has an id when the key exists nowhere.
ResolvedKey descend(ResolvedKey& v, SplitPath& path);
// Gives d, parts below v, its path: only a classes key needs it, to make its machine
// copy, and only one that is made or handed out keeps it.
void keepPath(const ResolvedKey& v, const Parts& parts, ResolvedKey* d);
bool found(const ResolvedKey& v);
// Inside a write of hive: finds or makes every part below from.
bool makePath(Hive* hive, std::int64_t from, const Parts& parts, std::int64_t* id);

}  // namespace store
}  // namespace platform
