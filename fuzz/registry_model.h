// A small in-memory registry the harnesses compare against: keys and values in
// creation order, names compared without regard to case, each keeping the case it was
// created with. Its folding and path splitting are its own, written from the rules the
// store documents, so that a fault in the store's is seen rather than shared.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz {

// One UTF-16 unit folded by the rule the store documents, read here from UnicodeData.txt
// itself rather than from the store's generated table: a unit goes to its simple
// uppercase mapping (field 12) when that unit's simple lowercase mapping (field 13) is
// the unit, else stays; surrogates stay. Without the file this throws: a model folding
// ASCII only would agree with a store that did the same.
inline char16_t upperUnit(char16_t unit) {
  static const std::vector<char16_t> table = [] {
    const char* file = std::getenv("FUZZ_UNICODE_DATA");
    std::ifstream in(file != nullptr ? file : "/usr/share/unicode/UnicodeData.txt");
    if (!in) throw std::runtime_error("UnicodeData.txt not found (set FUZZ_UNICODE_DATA)");
    std::vector<long> upper(0x110000, -1), lower(0x110000, -1);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
      if (fields.size() < 14) continue;
      const long code = std::stol(fields[0], nullptr, 16);
      if (!fields[12].empty()) upper[code] = std::stol(fields[12], nullptr, 16);
      if (!fields[13].empty()) lower[code] = std::stol(fields[13], nullptr, 16);
    }
    std::vector<char16_t> t(0x10000);
    for (long u = 0; u < 0x10000; ++u) {
      const long up = upper[u];
      const bool unitSized = up >= 0 && up < 0x10000 && (up < 0xD800 || up > 0xDFFF);
      t[u] = static_cast<char16_t>(unitSized && lower[up] == u ? up : u);
    }
    return t;
  }();
  return table[unit];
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
