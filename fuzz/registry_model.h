// A small in-memory registry the harnesses compare against: keys and values in
// creation order, names compared as the store compares them, each keeping the case
// it was created with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/store_names.h"

namespace fuzz {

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
    return platform::store::foldBlob(a) == platform::store::foldBlob(b);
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

// Components of a subkey path, as the store splits it.
inline bool splitModelPath(const std::u16string& path, std::vector<std::u16string>* parts) {
  platform::store::Parts views;
  if (platform::store::splitPath(path.c_str(), &views) != 0) return false;
  parts->assign(views.begin(), views.end());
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
