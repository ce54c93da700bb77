/*
 * Lists a key's values and subkeys by index and rebuilds a key path from the names such a listing
 * shows. Calls on one Enumerator share its two buffers, so growth made for one long entry serves
 * the later ones. The enumeration methods hand the service's status codes back, and a caller
 * counts the index up from 0 until a code other than success.
 */
#include "tools/reg_read.h"

#include <algorithm>

#include "store/store.h"
#include "tools/reg_root.h"
#include "tools/reg_text.h"

namespace reg {

namespace {

using platform::Key;

// growName doubles from 16384 units, so six doublings reach this limit and the next request is
// refused.
constexpr std::size_t kMaxNameChars = std::size_t(1) << 20;
// Ends the retries if an entry keeps outgrowing the buffers between calls.
constexpr int kMaxAttempts = 64;

}  // namespace

std::string shown(Key root, const std::u16string& path) {
  std::string text;
  utf16ToUtf8(std::u16string(rootName(root)) + (path.empty() ? u"" : u"\\") + path, &text);
  return text;
}

std::int32_t ReadKey::open(Key parent, const std::u16string& path) {
  const std::int32_t code =
      platform::RegOpenKeyExW(parent, path.c_str(), 0, platform::kKeyRead, opened_.out());
  handle_ = opened_.get();
  return code;
}

std::int32_t Enumerator::value(Key key, std::uint32_t index, std::u16string* name,
                               std::uint32_t* type, std::vector<std::uint8_t>* data) {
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
    // The code does not tell which buffer was short. A 100000-byte value reports a size above the
    // initial 65536, so the data buffer grows to exactly that and the same index is tried again; a
    // size that fits leaves the name as the short one.
    if (size > data_.size()) {
      data_.resize(size);
    } else if (!growName()) {
      return code;
    }
  }
  return platform::kErrorMoreData;
}

std::int32_t Enumerator::subkey(Key key, std::uint32_t index, std::u16string* name) {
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

bool Enumerator::growName() {
  if (name_.size() >= kMaxNameChars) return false;
  name_.resize(name_.size() * 2);
  return true;
}

// Each name is looked up in a handle opened from its parent's, so a deep path costs no
// reopening from the root.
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
    // Once a key fails to open, the names below it are copied as given, since there is no handle
    // to list.
    if (opened) {
      std::u16string name;
      for (std::uint32_t index = 0;
           names.subkey(handles[parent].get(), index, &name) == platform::kSuccess; ++index) {
        if (platform::store::sameName(name, wanted)) {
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
    // For the last name end is path.size(), so start passes it and the loop stops: in "a\bc" start
    // goes 0, 2, 5.
    start = end + 1;
  }
  return result;
}

}  // namespace reg
