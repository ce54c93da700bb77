// A small in-memory registry the harnesses compare against: keys and values in
// creation order, names compared without regard to case, each keeping the case it was
// created with. Its folding and path splitting are its own, written from the rules the
// store documents, so that a fault in the store's is seen rather than shared.
#pragma once

#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

// One UTF-16 unit uppercased by the C library's Unicode tables, reached through the
// C++ locale rather than the store's call; a surrogate, or a unit whose upper case is
// outside the BMP or a surrogate, stays as it is. Without a UTF-8 locale this throws:
// a model folding ASCII only would agree with a store that did the same.
inline char16_t upperUnit(char16_t unit) {
  static const std::locale utf8("C.UTF-8");
  static const std::ctype<wchar_t>& ctype = std::use_facet<std::ctype<wchar_t>>(utf8);
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  const wchar_t upper = ctype.toupper(static_cast<wchar_t>(unit));
  if (upper >= 0x10000 || (upper >= 0xD800 && upper <= 0xDFFF)) return unit;
  return static_cast<char16_t>(upper);
}

inline std::u16string foldName(std::u16string name) {
  for (char16_t& unit : name) unit = upperUnit(unit);
  return name;
}

struct ModelValue {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;

  bool operator==(const ModelValue& o) const {
    return name == o.name && type == o.type && data == o.data;
  }
};

struct ModelKey {
  std::u16string name;
  std::vector<std::unique_ptr<ModelKey>> children;
  std::vector<ModelValue> values;

  static bool sameName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && foldName(a) == foldName(b);
  }

  ModelKey* child(const std::u16string& name) const {
    for (const auto& c : children) {
      if (sameName(c->name, name)) return c.get();
    }
    return nullptr;
  }
  ModelKey* makeChild(const std::u16string& name) {
    if (ModelKey* found = child(name)) return found;
    children.push_back(std::make_unique<ModelKey>());
    children.back()->name = name;
    return children.back().get();
  }
  bool removeChild(const std::u16string& name) {
    for (auto it = children.begin(); it != children.end(); ++it) {
      if (sameName((*it)->name, name)) {
        children.erase(it);
        return true;
      }
    }
    return false;
  }

  const ModelValue* value(const std::u16string& name) const {
    for (const auto& v : values) {
      if (sameName(v.name, name)) return &v;
    }
    return nullptr;
  }
  // A replaced value keeps its place and its name's case.
  void setValue(const std::u16string& name, std::uint32_t type, std::vector<std::uint8_t> data) {
    for (auto& v : values) {
      if (sameName(v.name, name)) {
        v.type = type;
        v.data = std::move(data);
        return;
      }
    }
    values.push_back({name, type, std::move(data)});
  }
  bool removeValue(const std::u16string& name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (sameName(it->name, name)) {
        values.erase(it);
        return true;
      }
    }
    return false;
  }

  bool operator==(const ModelKey& o) const {
    if (name != o.name || values != o.values || children.size() != o.children.size()) return false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!(*children[i] == *o.children[i])) return false;
    }
    return true;
  }
};

// Components of a subkey path: the services read it up to its first U+0000; a
// backslash separates, empty components (doubled or trailing backslashes) are dropped,
// and a leading backslash or a component over 255 units refuses the path.
inline bool splitModelPath(const std::u16string& path, std::vector<std::u16string>* parts) {
  parts->clear();
  const std::u16string text = path.substr(0, path.find(u'\0'));
  if (!text.empty() && text[0] == u'\\') return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'\\', start);
    if (end == std::u16string::npos) end = text.size();
    if (end - start > 255) return false;
    if (end > start) parts->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

inline ModelKey* findPath(ModelKey* root, const std::vector<std::u16string>& parts) {
  for (const auto& part : parts) {
    if (root == nullptr) return nullptr;
    root = root->child(part);
  }
  return root;
}

inline ModelKey* makePath(ModelKey* root, const std::vector<std::u16string>& parts) {
  for (const auto& part : parts) root = root->makeChild(part);
  return root;
}

}  // namespace fuzz
