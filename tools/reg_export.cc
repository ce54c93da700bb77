#include "tools/reg_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Writes the key as path with only the value walk.onlyValue, when it has one.
bool visitOne(const TreeWalk& walk, Key key, const std::u16string& path) {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  std::string reason;
  std::int32_t code;
  for (std::uint32_t index = 0;
       (code = walk.names->value(key, index, &name, &type, &data)) == platform::kSuccess; ++index) {
    if (!platform::store::sameName(name, *walk.onlyValue)) continue;
    if (!walk.writer->key(walk.root, path, &reason) ||
        !walk.writer->value(name, type, data.data(), data.size(), &reason)) {
      fail(walk.command, shown(walk.root, path), reason);
      return false;
    }
    walk.writer->endKey();
    *walk.found = true;
    return true;  // the first is the one a read finds
  }
  if (code == platform::kErrorNoMoreItems) return true;
  fail(walk.command, "cannot read the values of " + shown(walk.root, path), describeFailure(walk.root, code));
  return false;
}

// Opens subkey of parent into frame and writes it, as path, with its values; with
// walk.onlyValue, only a key that has that value, and only that value.
bool visit(const TreeWalk& walk, Key parent, const std::u16string& subkey,
           const std::u16string& path, Frame* frame) {
  Enumerator& names = *walk.names;
  RegWriter* writer = walk.writer;
  const Key root = walk.root;
  frame->pathLength = path.size();
  std::int32_t code = frame->key.open(parent, subkey);
  if (code != platform::kSuccess) {
    fail(walk.command, "cannot open " + shown(root, path), describeFailure(root, code));
    return false;
  }
  std::string reason;
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (walk.onlyValue != nullptr) return visitOne(walk, frame->key.get(), path);
  if (!writer->key(root, path, &reason)) {
    fail(walk.command, shown(root, path), reason);
    return false;
  }
  std::uint32_t index = 0;
  for (; (code = names.value(frame->key.get(), index, &name, &type, &data)) == platform::kSuccess;
       ++index) {
    if (!writer->value(name, type, data.data(), data.size(), &reason)) {
      fail(walk.command, shown(root, path), "value " + std::to_string(index) + ": " + reason);
      return false;
    }
  }
  if (code != platform::kErrorNoMoreItems) {
    fail(walk.command, "cannot read the values of " + shown(root, path), describeFailure(root, code));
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

}  // namespace

// No key is made deeper than the limit, so a walk that goes deeper is in a crafted hive,
// or going round a key that is its own ancestor.
bool writeTree(const TreeWalk& walk, const std::u16string& top) {
  const Key root = walk.root;
  std::u16string path = top;
  std::u16string child;
  const std::size_t topLevels = levels(top);
  std::vector<std::unique_ptr<Frame>> stack;
  stack.push_back(std::make_unique<Frame>());
  if (!visit(walk, root, top, path, stack.back().get())) return false;
  while (!stack.empty()) {
    Frame& current = *stack.back();
    path.resize(current.pathLength);
    const std::int32_t code = walk.names->subkey(current.key.get(), current.next, &child);
    if (code == platform::kErrorNoMoreItems) {
      stack.pop_back();
      continue;
    }
    if (code != platform::kSuccess) {
      fail(walk.command, "cannot list the subkeys of " + shown(root, path), describeFailure(root, code));
      return false;
    }
    ++current.next;
    if (topLevels + stack.size() > platform::store::kMaxDepth) {
      std::fprintf(stderr,
                   "registry-store: %s: %s: keys nest deeper than %zu levels below the root: "
                   "the hive is damaged (a key may be its own ancestor)\n",
                   walk.command, shown(root, u"").c_str(), platform::store::kMaxDepth);
      return false;
    }
    if (!path.empty()) path.push_back(u'\\');
    path += child;
    stack.push_back(std::make_unique<Frame>());
    if (!visit(walk, current.key.get(), child, path, stack.back().get())) return false;
  }
  return true;
}

namespace {

// The file an export goes to, written under a temporary name beside it and put in place
// only when complete, so that a failure leaves no part of an export behind; the
// temporary file is closed and removed on every path.
class ExportFile {
 public:
  explicit ExportFile(std::string target)
      : target_(std::move(target)), temporary_(target_ + ".tmp-" + std::to_string(::getpid())) {}
  ~ExportFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::remove(temporary_.c_str());
  }
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Null, with *reason, when the temporary file cannot be made.
  std::FILE* open(std::string* reason) {
    file_ = std::fopen(temporary_.c_str(), "wbx");
    if (file_ == nullptr) *reason = temporary_ + ": " + std::strerror(errno);
    return file_;
  }

  // Closes the file and gives it the target's name; without replace, never over an
  // existing file. False, with *reason, when that fails.
  bool place(bool replace, std::string* reason) {
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
      *reason = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
    // link() refuses an existing name, where rename() replaces it.
    if ((replace ? std::rename(temporary_.c_str(), target_.c_str())
                 : ::link(temporary_.c_str(), target_.c_str())) == 0) {
      return true;
    }
    *reason = errno == EEXIST ? "the file exists (/y replaces it)" : std::strerror(errno);
    return false;
  }

 private:
  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

}  // namespace

int exportKeys(const std::string* keyArgument, bool utf16, const std::string* file, bool replace) {
  constexpr const char* kCommand = "export";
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
      return usageFault(kCommand, *keyArgument, reason);
    }
    tops.push_back(std::move(top));
  }
  // Refused before any work; the write refuses it again should one appear meanwhile.
  struct stat existing;
  if (file != nullptr && !replace && ::stat(file->c_str(), &existing) == 0) {
    return fail(kCommand, *file, "the file exists (/y replaces it)");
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

  std::FILE* out = stdout;
  std::unique_ptr<ExportFile> target;
  std::string reason;
  if (file != nullptr) {
    target = std::make_unique<ExportFile>(*file);
    out = target->open(&reason);
    if (out == nullptr) return fail(kCommand, *file, reason);
  }
  // A file is written as reg writes one: UTF-16LE with BOM. Written as it is read: what
  // went to standard output before a failure stays, and the status says so.
  RegWriter writer(!utf16 && file == nullptr, out);
  writer.header();
  for (const Top& top : tops) {
    if (!writeTree(TreeWalk{kCommand, &names, &writer, top.root}, top.path)) return 1;
  }
  // Damage found on the way reads as nothing from there on.
  for (const Top& top : tops) readable = storeReadable(top.root, kCommand) && readable;
  if (!readable) return 1;
  if (!writer.finish()) {
    return fail(kCommand, file != nullptr ? *file : "standard output",
                std::string("cannot write the output: ") + std::strerror(errno));
  }
  if (target != nullptr && !target->place(replace, &reason)) return fail(kCommand, *file, reason);
  return 0;
}

}  // namespace reg
