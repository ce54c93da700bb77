/*
 * Turns the arguments of add, delete and clear into calls on the registry store and an exit
 * status. Each entry point checks its arguments before it touches the store, so a usage fault
 * changes nothing. The removing commands ask storeReadable before and after their work, because a
 * hive that cannot be read looks empty and would otherwise count as success. Work that takes
 * several calls runs inside a StoreBatch and takes effect only at its commit.
 */
#include "tools/reg_edit.h"

#include <cstdint>

#include "operations/open_key.h"
#include "store/store.h"
#include "tools/reg_data.h"
#include "tools/reg_errors.h"
#include "tools/reg_read.h"
#include "tools/reg_root.h"
#include "tools/reg_text.h"

namespace reg {

namespace {

using platform::Key;

// Converts a value name from the command line to UTF-16. False means the fault is already
// reported, so the caller only has to return kUsageStatus.
bool valueName(const char* command, const std::string& key, const std::string& name,
               std::u16string* units) {
  std::size_t bad = 0;
  if (utf8ToUtf16(name.data(), name.size(), units, &bad)) return true;
  usageFault(command, key, "the value name is not valid UTF-8");
  return false;
}

// Removes every value of key, the subkeys left as they are, in one transaction.
int deleteValues(const std::string& keyArgument, Key root, Key key) {
  constexpr const char* kCommand = "delete";
  // The names first: the listing is not read again while values go.
  std::vector<std::u16string> names;
  Enumerator values;
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  std::int32_t code;
  // The loop ends on the first code that is not success; the check after it tells the normal end
  // of the list from a failed read.
  for (std::uint32_t index = 0; (code = values.value(key, index, &name, &type, &data)) == platform::kSuccess;
       ++index) {
    names.push_back(name);
  }
  // A list cut short by an error would leave values behind, so nothing is deleted from it.
  if (code != platform::kErrorNoMoreItems) {
    return fail(kCommand, keyArgument, "cannot read the values: " + describeFailure(root, code));
  }
  // Until the commit, each return drops the batch: if the third of five deletions fails, all five
  // values stay.
  platform::StoreBatch batch;
  for (const std::u16string& each : names) {
    code = platform::RegDeleteValueW(key, each.c_str());
    if (code != platform::kSuccess) {
      return fail(kCommand, keyArgument, "cannot delete a value: " + describeFailure(root, code));
    }
  }
  if (!batch.commit()) return fail(kCommand, "cannot commit", describeCommitFailure());
  // Damage met while listing can hide values, so even a committed batch gives status 1 when the
  // store now reports a problem.
  return storeReadable(root, kCommand) ? 0 : 1;
}

}  // namespace

// With a null nameArgument only the key is created; otherwise type and data are dereferenced and
// must not be null.
int addValue(const std::string& keyArgument, const std::string* nameArgument,
             const std::string* type, const std::string* data) {
  constexpr const char* kCommand = "add";
  Key root = Key::none;
  std::u16string path, name;
  std::string reason;
  if (!parseKeyArgument(keyArgument, &root, &path, &reason)) return usageFault(kCommand, keyArgument, reason);
  std::uint32_t typeCode = 0;
  std::vector<std::uint8_t> bytes;
  if (nameArgument != nullptr) {
    if (!valueName(kCommand, keyArgument, *nameArgument, &name)) return kUsageStatus;
    // Parsed before the key is created, so that data that does not fit its type leaves no new key
    // behind.
    if (!parseValueData(*type, *data, &typeCode, &bytes, &reason)) return usageFault(kCommand, keyArgument, reason);
  }
  OpenKey opened;
  Key handle = root;  // values set on the root itself
  if (!path.empty()) {
    const std::int32_t code = platform::RegCreateKeyExW(root, path.c_str(), platform::kOptionNonVolatile,
                                                        platform::kKeyAllAccess, opened.out());
    if (code != platform::kSuccess) {
      return fail(kCommand, keyArgument, "cannot create the key: " + describeFailure(root, code));
    }
    handle = opened.get();
  }
  if (nameArgument == nullptr) return 0;
  // data() of an empty vector may be null, so empty data is passed as a real address with size 0.
  static const std::uint8_t kNoData = 0;
  const std::int32_t code = platform::RegSetValueExW(handle, name.c_str(), typeCode,
                                                     bytes.empty() ? &kNoData : bytes.data(),
                                                     static_cast<std::uint32_t>(bytes.size()));
  if (code != platform::kSuccess) {
    return fail(kCommand, keyArgument, "cannot set the value: " + describeFailure(root, code));
  }
  return 0;
}

// Takes one of three ways: the whole tree without a name, all values with allValues, or the single
// named value. allValues is tested ahead of the name, so it wins if both are given.
int deleteEntry(const std::string& keyArgument, const std::string* nameArgument, bool allValues) {
  constexpr const char* kCommand = "delete";
  Key root = Key::none;
  std::u16string path, name;
  std::string reason;
  if (!parseKeyArgument(keyArgument, &root, &path, &reason)) return usageFault(kCommand, keyArgument, reason);
  if (nameArgument != nullptr && !valueName(kCommand, keyArgument, *nameArgument, &name)) return kUsageStatus;
  // With allValues a root is accepted, since only its values go.
  if (nameArgument == nullptr && path.empty() && !allValues) {
    return usageFault(kCommand, keyArgument, "a root key cannot be deleted (clear empties a hive)");
  }
  // A hive that is not ours reads as empty, which would pass for "no such key".
  if (!storeReadable(root, kCommand)) return 1;
  if (nameArgument == nullptr && !allValues) {
    const std::int32_t code = platform::RegDeleteTreeW(root, path.c_str());
    if (code == platform::kSuccess) return 0;
    if (!storeReadable(root, kCommand)) return 1;  // damage found on the way reads as nothing
    return fail(kCommand, keyArgument,
                code == platform::kErrorFileNotFound ? "no such key" : describeFailure(root, code));
  }
  OpenKey opened;
  Key handle = root;
  std::int32_t code = platform::kSuccess;
  if (!path.empty()) {
    code = platform::RegOpenKeyExW(root, path.c_str(), 0, platform::kKeyAllAccess, opened.out());
    handle = opened.get();
  }
  // code is used for the opening and then for the deletion; keyFound remembers which of the two
  // calls reported "not found".
  const bool keyFound = code == platform::kSuccess;
  if (keyFound && allValues) return deleteValues(keyArgument, root, handle);
  if (keyFound) code = platform::RegDeleteValueW(handle, name.c_str());
  if (code == platform::kSuccess) return 0;
  if (code != platform::kErrorFileNotFound) return fail(kCommand, keyArgument, describeFailure(root, code));
  if (!storeReadable(root, kCommand)) return 1;
  // The name is dereferenced only when the key was found; by then the forms without a name have
  // already returned, so it is not null.
  return fail(kCommand, keyArgument,
              !keyFound       ? "no such key"
              : name.empty() ? "no unnamed value"
                             : "no value named \"" + *nameArgument + "\"");
}

// The whole list is checked before anything is removed, so a bad second argument leaves the first
// hive untouched.
int clearHives(const std::vector<std::string>& hives) {
  constexpr const char* kCommand = "clear";
  std::vector<Key> roots;
  for (const std::string& hive : hives) {
    Key root = Key::none;
    std::u16string path;
    std::string reason;
    if (!parseKeyArgument(hive, &root, &path, &reason)) return usageFault(kCommand, hive, reason);
    if (root == platform::kClassesRoot) {
      return usageFault(kCommand, hive,
                        "not a hive: it shows HKCU\\Software\\Classes over HKLM\\Software\\Classes");
    }
    if (!path.empty()) return usageFault(kCommand, hive, "not a hive (delete removes a key)");
    roots.push_back(root);
  }
  if (roots.empty()) roots = {platform::kLocalMachine, platform::kCurrentUser};
  // A hive that is not ours is left as it is, and must not pass for emptied.
  bool readable = true;
  // The call stands to the left of && so that it runs for each root and reports its problem, even
  // after an earlier one failed.
  for (Key root : roots) readable = storeReadable(root, kCommand) && readable;
  if (!readable) return 1;
  // One batch spans all the roots: a failure on the second also undoes the first.
  platform::StoreBatch batch;
  for (Key root : roots) {
    const std::int32_t code = platform::RegDeleteTreeW(root, nullptr);
    if (code != platform::kSuccess) {
      return fail(kCommand, shown(root, u""), describeFailure(root, code));  // the batch rolls back
    }
  }
  if (!batch.commit()) return fail(kCommand, "cannot commit", describeCommitFailure());
  // Damage found on the way reads as an empty hive, which would pass for cleared.
  for (Key root : roots) readable = storeReadable(root, kCommand) && readable;
  // The commit has already happened here, so status 1 can go with hives that were changed.
  return readable ? 0 : 1;
}

}  // namespace reg
