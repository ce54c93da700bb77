#include "tools/reg_query.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// What a value name argument names, for the messages.
std::string valueNamed(const std::u16string& name, const std::string& nameArgument) {
  return name.empty() ? std::string("no unnamed value") : "no value named \"" + nameArgument + "\"";
}

// The whole tree, each key with its values; with a name, each key that has it.
int writeWholeTree(Enumerator& names, RegWriter* writer, Key root, const std::u16string& path,
                   const std::u16string* wanted, const std::string* nameArgument) {
  bool found = false;
  const TreeWalk walk{kCommand, &names, writer, root, wanted, &found};
  if (!writeTree(walk, path)) return 1;
  if (wanted == nullptr || found) return 0;
  if (!storeReadable(root, kCommand)) return 1;
  return fail(kCommand, shown(root, path), valueNamed(*wanted, *nameArgument) + " in the key or below it");
}

// The value of that name, or why there is none.
int writeOneValue(Enumerator& names, RegWriter* writer, Key root, Key key, const std::u16string& path,
                  const std::u16string& name, const std::string& nameArgument) {
  bool found = false;
  if (int status = writeValues(names, writer, root, key, path, &name, &found)) return status;
  if (found) return 0;
  if (!storeReadable(root, kCommand)) return 1;
  return fail(kCommand, shown(root, path), valueNamed(name, nameArgument));
}

// The key with its values, and one level down each subkey's header without its values.
int writeKey(Enumerator& names, RegWriter* writer, Key root, Key key, const std::u16string& path) {
  std::string reason;
  bool found = false;
  if (!writer->key(root, path, &reason)) return fail(kCommand, shown(root, path), reason);
  if (int status = writeValues(names, writer, root, key, path, nullptr, &found)) return status;
  writer->endKey();
  std::u16string subkey;
  std::int32_t code;
  for (std::uint32_t index = 0; (code = names.subkey(key, index, &subkey)) == platform::kSuccess; ++index) {
    if (!writer->key(root, path.empty() ? subkey : path + u"\\" + subkey, &reason)) {
      return fail(kCommand, shown(root, path), "subkey " + std::to_string(index) + ": " + reason);
    }
  }
  if (code != platform::kErrorNoMoreItems) {
    return fail(kCommand, shown(root, path), "cannot list the subkeys: " + describeFailure(root, code));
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
  const std::u16string* wanted = nameArgument != nullptr ? &name : nullptr;
  const int status = tree                      ? writeWholeTree(names, &writer, root, path, wanted, nameArgument)
                     : nameArgument != nullptr ? writeOneValue(names, &writer, root, key.get(), path, name, *nameArgument)
                                               : writeKey(names, &writer, root, key.get(), path);
  if (status != 0) return status;
  // Damage found on the way reads as nothing from there on.
  if (!storeReadable(root, kCommand)) return 1;
  if (!writer.writeTo(stdout) || std::fflush(stdout) != 0) {
    return fail(kCommand, "cannot write the output", std::strerror(errno));
  }
  return 0;
}

}  // namespace reg
