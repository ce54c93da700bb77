#include "tools/reg_export.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "store/store.h"
#include "tools/reg_errors.h"
#include "tools/reg_read.h"
#include "tools/reg_root.h"
#include "tools/reg_writer.h"

namespace reg {

namespace {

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
    std::fprintf(stderr, "registry-store: export: cannot open %s: %s\n",
                 shown(root, path).c_str(), describeFailure(root, code).c_str());
    return false;
  }
  std::string reason;
  if (!writer->key(root, path, &reason)) {
    std::fprintf(stderr, "registry-store: export: %s: %s\n", shown(root, path).c_str(),
                 reason.c_str());
    return false;
  }
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t index = 0;
  for (; (code = names.value(frame->key.get(), index, &name, &type, &data)) == platform::kSuccess;
       ++index) {
    if (!writer->value(name, type, data.data(), data.size(), &reason)) {
      std::fprintf(stderr, "registry-store: export: %s: value %u: %s\n",
                   shown(root, path).c_str(), index, reason.c_str());
      return false;
    }
  }
  if (code != platform::kErrorNoMoreItems) {
    std::fprintf(stderr, "registry-store: export: cannot read the values of %s: %s\n",
                 shown(root, path).c_str(), describeFailure(root, code).c_str());
    return false;
  }
  writer->endKey();
  return true;
}

std::size_t levels(const std::u16string& path) {
  if (path.empty()) return 0;
  std::size_t count = 1;
  for (char16_t c : path) count += c == u'\\';
  return count;
}

// Writes the key and everything below it, depth first, subkeys in enumeration order,
// each opened from its parent's handle. No key is made deeper than the limit, so a walk
// that goes deeper is in a crafted hive, or going round a key that is its own ancestor.
bool exportTree(Enumerator& names, RegWriter* writer, Key root, const std::u16string& top) {
  std::u16string path = top;
  std::u16string child;
  const std::size_t topLevels = levels(top);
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
      std::fprintf(stderr, "registry-store: export: cannot list the subkeys of %s: %s\n",
                   shown(root, path).c_str(), describeFailure(root, code).c_str());
      return false;
    }
    ++current.next;
    if (topLevels + stack.size() > platform::store::kMaxDepth) {
      std::fprintf(stderr,
                   "registry-store: export: %s: keys nest deeper than %zu levels below the root: "
                   "the hive is damaged (a key may be its own ancestor)\n",
                   shown(root, u"").c_str(), platform::store::kMaxDepth);
      return false;
    }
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
      std::fprintf(stderr, "registry-store: export: %s: %s\n", keyArgument->c_str(), reason.c_str());
      return 1;
    }
    tops.push_back(std::move(top));
  }
  // A hive that is not ours reads as empty: that must not pass for an empty export.
  bool readable = true;
  for (const Top& top : tops) readable = storeReadable(top.root, "export") && readable;
  if (!readable) return 1;
  if (keyArgument != nullptr) {
    Top& top = tops.front();
    ReadKey key;
    const std::int32_t code = key.open(top.root, top.path);
    if (code != platform::kSuccess) {
      if (!storeReadable(top.root, "export")) return 1;  // damage found on the way reads as nothing
      std::fprintf(stderr, "registry-store: export: %s: %s\n", keyArgument->c_str(),
                   code == platform::kErrorFileNotFound ? "no such key"
                                                        : describeFailure(top.root, code).c_str());
      return 1;
    }
    top.path = storedSpelling(names, top.root, top.path);
  }

  // Written as it is read: what went out before a failure stays, and the status says so.
  RegWriter writer(!utf16, stdout);
  writer.header();
  for (const Top& top : tops) {
    if (!exportTree(names, &writer, top.root, top.path)) return 1;
  }
  // Damage found on the way reads as nothing from there on.
  for (const Top& top : tops) readable = storeReadable(top.root, "export") && readable;
  if (!readable) return 1;
  if (!writer.finish()) {
    std::perror("registry-store: export: cannot write the output");
    return 1;
  }
  return 0;
}

}  // namespace reg
