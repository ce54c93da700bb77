#include "tools/reg_query.h"

#include <cstdio>
#include <vector>

#include "store/store.h"
#include "tools/reg_errors.h"
#include "tools/reg_export.h"
#include "tools/reg_read.h"
#include "tools/reg_root.h"
#include "tools/reg_text.h"
#include "tools/reg_writer.h"

namespace reg {

namespace {

using platform::Key;

constexpr const char* kCommand = "query";

// The key's values, or with a name only the one of that name in the store's spelling.
int writeValues(Enumerator& names, RegWriter* writer, Key root, Key key,
                const std::u16string& path, const std::u16string* wanted, bool* found) {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  std::int32_t code;
  std::string reason;
  for (std::uint32_t index = 0;
       (code = names.value(key, index, &name, &type, &data)) == platform::kSuccess; ++index) {
    if (wanted != nullptr && !platform::store::sameName(name, *wanted)) continue;
    if (!writer->value(name, type, data.data(), data.size(), &reason)) {
      return fail(kCommand, shown(root, path), "value " + std::to_string(index) + ": " + reason);
    }
    *found = true;
    if (wanted != nullptr) return 0;  // the first is the one a read finds
  }
  if (code != platform::kErrorNoMoreItems) {
    return fail(kCommand, shown(root, path), "cannot read the values: " + describeFailure(root, code));
  }
  return 0;
}

}  // namespace

int queryKey(const std::string& keyArgument, const std::string* nameArgument, bool tree) {
  Key root = Key::none;
  std::u16string path, name;
  std::string reason;
  if (!parseKeyArgument(keyArgument, &root, &path, &reason)) return usageFault(kCommand, keyArgument, reason);
  std::size_t bad = 0;
  if (nameArgument != nullptr &&
      !utf8ToUtf16(nameArgument->data(), nameArgument->size(), &name, &bad)) {
    return usageFault(kCommand, keyArgument, "the value name is not valid UTF-8");
  }
  if (!storeReadable(root, kCommand)) return 1;
  ReadKey key;
  std::int32_t code = key.open(root, path);
  if (code != platform::kSuccess) {
    if (!storeReadable(root, kCommand)) return 1;  // damage found on the way reads as nothing
    return fail(kCommand, keyArgument,
                code == platform::kErrorFileNotFound ? "no such key" : describeFailure(root, code));
  }
  Enumerator names;
  path = storedSpelling(names, root, path);

  RegWriter writer(true);
  bool found = false;
  if (tree) {
    // The whole tree, each key with its values; with a name, each key that has it.
    const TreeWalk walk{kCommand, &names, &writer, root, nameArgument != nullptr ? &name : nullptr, &found};
    if (!writeTree(walk, path)) return 1;
    if (nameArgument != nullptr && !found) {
      if (!storeReadable(root, kCommand)) return 1;
      return fail(kCommand, shown(root, path),
                  (name.empty() ? std::string("no unnamed value") : "no value named \"" + *nameArgument + "\"") +
                      " in the key or below it");
    }
  } else if (nameArgument != nullptr) {
    if (int status = writeValues(names, &writer, root, key.get(), path, &name, &found)) return status;
    if (!found) {
      if (!storeReadable(root, kCommand)) return 1;
      return fail(kCommand, shown(root, path),
                  name.empty() ? "no unnamed value" : "no value named \"" + *nameArgument + "\"");
    }
  } else {
    if (!writer.key(root, path, &reason)) return fail(kCommand, shown(root, path), reason);
    if (int status = writeValues(names, &writer, root, key.get(), path, nullptr, &found)) return status;
    writer.endKey();
    // One level down: each subkey's header, without its values.
    std::u16string subkey;
    for (std::uint32_t index = 0;
         (code = names.subkey(key.get(), index, &subkey)) == platform::kSuccess; ++index) {
      if (!writer.key(root, path.empty() ? subkey : path + u"\\" + subkey, &reason)) {
        return fail(kCommand, shown(root, path), "subkey " + std::to_string(index) + ": " + reason);
      }
    }
    if (code != platform::kErrorNoMoreItems) {
      return fail(kCommand, shown(root, path), "cannot list the subkeys: " + describeFailure(root, code));
    }
  }
  // Damage found on the way reads as nothing from there on.
  if (!storeReadable(root, kCommand)) return 1;
  if (!writer.writeTo(stdout) || std::fflush(stdout) != 0) {
    std::perror("registry-store: query: cannot write the output");
    return 1;
  }
  return 0;
}

}  // namespace reg
