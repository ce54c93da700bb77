#include "tools/reg_export.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "operations/open_key.h"
#include "platform/store_names.h"
#include "tools/reg_errors.h"
#include "tools/reg_root.h"
#include "tools/reg_text.h"
#include "tools/reg_writer.h"

namespace reg {

namespace {

using platform::Key;

constexpr std::size_t kMaxNameChars = std::size_t(1) << 20;
constexpr int kMaxAttempts = 64;

std::string shown(Key root, const std::u16string& path) {
  std::string text;
  utf16ToUtf8(std::u16string(rootName(root)) + (path.empty() ? u"" : u"\\") + path, &text);
  return text;
}

// A key opened for reading; the parent itself when the path is empty.
class ReadKey {
 public:
  std::int32_t open(Key parent, const std::u16string& path) {
    if (path.empty()) {
      handle_ = parent;
      return platform::kSuccess;
    }
    const std::int32_t code =
        platform::RegOpenKeyExW(parent, path.c_str(), 0, platform::kKeyRead, opened_.slot());
    handle_ = opened_.get();
    return code;
  }
  Key get() const { return handle_; }

 private:
  OpenKey opened_;
  Key handle_ = Key::none;
};

// Enumeration with buffers that grow when the services ask for more.
class Enumerator {
 public:
  std::int32_t value(Key key, std::uint32_t index, std::u16string* name, std::uint32_t* type,
                     std::vector<std::uint8_t>* data) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      std::uint32_t nameLength = static_cast<std::uint32_t>(name_.size());
      std::uint32_t size = static_cast<std::uint32_t>(data_.size());
      const std::int32_t code = platform::RegEnumValueW(key, index, name_.data(), &nameLength,
                                                        type, data_.data(), &size);
      if (code == platform::kSuccess) {
        name->assign(name_.data(), std::min<std::size_t>(nameLength, name_.size()));
        data->assign(data_.begin(), data_.begin() + std::min<std::size_t>(size, data_.size()));
        return code;
      }
      if (code != platform::kErrorMoreData) return code;
      if (size > data_.size()) {
        data_.resize(size);
      } else if (!growName()) {
        return code;
      }
    }
    return platform::kErrorMoreData;
  }

  std::int32_t subkey(Key key, std::uint32_t index, std::u16string* name) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      std::uint32_t nameLength = static_cast<std::uint32_t>(name_.size());
      const std::int32_t code = platform::RegEnumKeyExW(key, index, name_.data(), &nameLength);
      if (code == platform::kSuccess) {
        name->assign(name_.data(), std::min<std::size_t>(nameLength, name_.size()));
        return code;
      }
      if (code != platform::kErrorMoreData || !growName()) return code;
    }
    return platform::kErrorMoreData;
  }

 private:
  bool growName() {
    if (name_.size() >= kMaxNameChars) return false;
    name_.resize(name_.size() * 2);
    return true;
  }

  std::vector<char16_t> name_ = std::vector<char16_t>(16384);
  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(65536);
};

// Names compare as the store compares them.
bool sameName(const std::u16string& a, const std::u16string& b) {
  return platform::store::foldBlob(a) == platform::store::foldBlob(b);
}

// The path as the store spells it, so that the exported header keeps the keys' case;
// a name the enumeration does not show keeps the spelling given. Each name is looked
// up in a handle opened from its parent's, so a deep path costs no reopening from the root.
std::u16string storedSpelling(Enumerator& names, Key root, const std::u16string& path) {
  std::u16string result;
  ReadKey handles[2];
  int parent = 0;
  bool opened = handles[parent].open(root, u"") == platform::kSuccess;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string wanted = path.substr(start, end - start);
    if (opened) {
      std::u16string name;
      for (std::uint32_t index = 0;
           names.subkey(handles[parent].get(), index, &name) == platform::kSuccess; ++index) {
        if (sameName(name, wanted)) {
          wanted = name;
          break;
        }
      }
      // The grandparent's handle is no longer needed, so it takes the child.
      opened = handles[1 - parent].open(handles[parent].get(), wanted) == platform::kSuccess;
      parent = 1 - parent;
    }
    if (!result.empty()) result.push_back(u'\\');
    result += wanted;
    start = end + 1;
  }
  return result;
}

// One key on the way down: its handle, for opening its subkeys, and those still to do.
// Its path is the first pathLength units of the walk's one path, so that a deep tree
// does not hold a copy of the path for every level.
struct Frame {
  ReadKey key;
  std::size_t pathLength = 0;
  std::vector<std::u16string> children;
  std::size_t next = 0;
};

// Opens subkey of parent, writes it, as path, with its values and lists its subkeys
// into frame.
bool visit(Enumerator& names, RegWriter* writer, Key root, Key parent,
           const std::u16string& subkey, const std::u16string& path, Frame* frame) {
  frame->pathLength = path.size();
  std::int32_t code = frame->key.open(parent, subkey);
  if (code != platform::kSuccess) {
    std::fprintf(stderr, "registry-store: export: cannot open %s: %s\n",
                 shown(root, path).c_str(), describeError(code).c_str());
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
                 shown(root, path).c_str(), describeError(code).c_str());
    return false;
  }
  writer->endKey();
  for (index = 0; (code = names.subkey(frame->key.get(), index, &name)) == platform::kSuccess;
       ++index)
    frame->children.push_back(name);
  if (code != platform::kErrorNoMoreItems) {
    std::fprintf(stderr, "registry-store: export: cannot list the subkeys of %s: %s\n",
                 shown(root, path).c_str(), describeError(code).c_str());
    return false;
  }
  return true;
}

// Writes the key and everything below it, depth first, subkeys in enumeration order,
// each opened from its parent's handle.
bool exportTree(Enumerator& names, RegWriter* writer, Key root, const std::u16string& top) {
  std::u16string path = top;
  std::vector<std::unique_ptr<Frame>> stack;
  stack.push_back(std::make_unique<Frame>());
  if (!visit(names, writer, root, root, top, path, stack.back().get())) return false;
  while (!stack.empty()) {
    Frame& current = *stack.back();
    if (current.next == current.children.size()) {
      stack.pop_back();
      continue;
    }
    const std::u16string& child = current.children[current.next++];
    path.resize(current.pathLength);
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
    std::u16string text;
    std::size_t bad = 0;
    Top top{Key::none, u""};
    std::string reason;
    if (!utf8ToUtf16(keyArgument->data(), keyArgument->size(), &text, &bad)) {
      reason = "the key is not valid UTF-8";
    } else {
      splitKeyPath(text, &top.root, &top.path, &reason);
    }
    if (!reason.empty()) {
      std::fprintf(stderr, "registry-store: export: %s: %s\n", keyArgument->c_str(), reason.c_str());
      return 1;
    }
    ReadKey key;
    const std::int32_t code = key.open(top.root, top.path);
    if (code != platform::kSuccess) {
      std::fprintf(stderr, "registry-store: export: %s: %s\n", keyArgument->c_str(),
                   code == platform::kErrorFileNotFound ? "no such key"
                                                        : describeError(code).c_str());
      return 1;
    }
    top.path = storedSpelling(names, top.root, top.path);
    tops.push_back(std::move(top));
  }

  RegWriter writer(!utf16);
  writer.header();
  for (const Top& top : tops) {
    if (!exportTree(names, &writer, top.root, top.path)) return 1;
  }
  if (!writer.writeTo(stdout) || std::fflush(stdout) != 0) {
    std::perror("registry-store: export: cannot write the output");
    return 1;
  }
  return 0;
}

}  // namespace reg
