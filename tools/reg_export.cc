#include "tools/reg_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tools/reg_errors.h"
#include "tools/reg_read.h"
#include "tools/reg_root.h"
#include "tools/reg_writer.h"

namespace reg {

namespace {

constexpr const char* kCommand = "export";

using platform::Key;

// One key on the way down: its handle, for opening its subkeys, and the enumeration
// index of the next one. Its path is the first pathLength units of the walk's one path,
// so that a deep tree does not hold a copy of the path for every level; its subkeys are
// read from the handle one at a time, so that a wide one is not held twice.
struct Frame {
  ReadKey key;
  std::size_t pathLength = 0;
  std::uint32_t next = 0;
};

// Opens subkey of parent into frame and writes it, as path, with its values.
bool visit(Enumerator& names, RegWriter* writer, Key root, Key parent,
           const std::u16string& subkey, const std::u16string& path, Frame* frame) {
  frame->pathLength = path.size();
  std::int32_t code = frame->key.open(parent, subkey);
  if (code != platform::kSuccess) {
    fail(kCommand, "cannot open " + shown(root, path), describeFailure(root, code));
    return false;
  }
  std::string reason;
  if (!writer->key(root, path, &reason)) {
    fail(kCommand, shown(root, path), reason);
    return false;
  }
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t index = 0;
  for (; (code = names.value(frame->key.get(), index, &name, &type, &data)) == platform::kSuccess;
       ++index) {
    if (!writer->value(name, type, data.data(), data.size(), &reason)) {
      fail(kCommand, shown(root, path), "value " + std::to_string(index) + ": " + reason);
      return false;
    }
  }
  if (code != platform::kErrorNoMoreItems) {
    fail(kCommand, "cannot read the values of " + shown(root, path), describeFailure(root, code));
    return false;
  }
  writer->endKey();
  return true;
}

// Writes the key and everything below it, depth first, subkeys in enumeration order,
// each opened from its parent's handle.
bool exportTree(Enumerator& names, RegWriter* writer, Key root, const std::u16string& top) {
  std::u16string path = top;
  std::u16string child;
  std::vector<std::unique_ptr<Frame>> stack;
  stack.push_back(std::make_unique<Frame>());
  if (!visit(names, writer, root, root, top, path, stack.back().get())) return false;
  while (!stack.empty()) {
    Frame& current = *stack.back();
    path.resize(current.pathLength);
    const std::int32_t code = names.subkey(current.key.get(), current.next, &child);
    if (code == platform::kErrorNoMoreItems) {
      stack.pop_back();
      continue;
    }
    if (code != platform::kSuccess) {
      fail(kCommand, "cannot list the subkeys of " + shown(root, path), describeFailure(root, code));
      return false;
    }
    ++current.next;
    if (!path.empty()) path.push_back(u'\\');
    path += child;
    stack.push_back(std::make_unique<Frame>());
    if (!visit(names, writer, root, current.key.get(), child, path, stack.back().get()))
      return false;
  }
  return true;
}

}  // namespace

int exportKeys(const std::string* keyArgument, bool utf16) {
  struct Top {
    Key root;
    std::u16string path;
  };
  std::vector<Top> tops;
  Enumerator names;
  if (keyArgument == nullptr) {
    tops = {{platform::kLocalMachine, u""}, {platform::kCurrentUser, u""}};
  } else {
    Top top{Key::none, u""};
    std::string reason;
    if (!parseKeyArgument(*keyArgument, &top.root, &top.path, &reason)) {
      return fail(kCommand, *keyArgument, reason);
    }
    tops.push_back(std::move(top));
  }
  // A hive that is not ours reads as empty: that must not pass for an empty export.
  bool readable = true;
  for (const Top& top : tops) readable = storeReadable(top.root, kCommand) && readable;
  if (!readable) return 1;
  if (keyArgument != nullptr) {
    Top& top = tops.front();
    ReadKey key;
    const std::int32_t code = key.open(top.root, top.path);
    if (code != platform::kSuccess) {
      if (!storeReadable(top.root, kCommand)) return 1;  // damage found on the way reads as nothing
      return fail(kCommand, *keyArgument,
                  code == platform::kErrorFileNotFound ? "no such key" : describeFailure(top.root, code));
    }
    top.path = storedSpelling(names, top.root, top.path);
  }

  RegWriter writer(!utf16);
  writer.header();
  for (const Top& top : tops) {
    if (!exportTree(names, &writer, top.root, top.path)) return 1;
  }
  // Damage found on the way reads as nothing from there on.
  for (const Top& top : tops) readable = storeReadable(top.root, kCommand) && readable;
  if (!readable) return 1;
  if (!writer.writeTo(stdout) || std::fflush(stdout) != 0) {
    return fail(kCommand, "cannot write the output", std::strerror(errno));
  }
  return 0;
}

}  // namespace reg
