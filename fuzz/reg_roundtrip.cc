// The .reg parser and writer: any input is rejected with a line and a reason, or it
// applies to a model registry; writing that model out and reading it back, as UTF-8
// and as UTF-16, gives the same model.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/registry_model.h"
#include "tools/reg_parser.h"
#include "tools/reg_writer.h"

namespace {

using fuzz::ModelKey;

struct Model {
  ModelKey user, machine, classes;

  ModelKey* root(platform::Key key) {
    if (key == platform::kCurrentUser) return &user;
    if (key == platform::kLocalMachine) return &machine;
    return &classes;
  }
  bool operator==(const Model& o) const {
    return user == o.user && machine == o.machine && classes == o.classes;
  }
};

// What an import of the parsed file does; false where the store would refuse a path.
bool applyImport(const std::vector<reg::KeyEntry>& keys, Model* model) {
  for (const reg::KeyEntry& entry : keys) {
    std::vector<std::u16string> parts;
    if (!fuzz::splitModelPath(entry.path, &parts)) return false;
    ModelKey* root = model->root(entry.root);
    if (entry.remove) {
      if (parts.empty()) return false;
      ModelKey* parent = fuzz::findPath(root, {parts.begin(), parts.end() - 1});
      if (parent != nullptr) parent->removeChild(parts.back());
      continue;
    }
    ModelKey* key = fuzz::makePath(root, parts);
    for (const reg::ValueEntry& value : entry.values) {
      if (value.remove) {
        key->removeValue(value.name);
      } else {
        key->setValue(value.name, value.type, value.data);
      }
    }
  }
  return true;
}

bool writeKey(reg::RegWriter* writer, platform::Key root, const std::u16string& path,
              const ModelKey& key) {
  std::string reason;
  if (!writer->key(root, path, &reason)) return false;
  for (const auto& v : key.values) {
    if (!writer->value(v.name, v.type, v.data.data(), v.data.size(), &reason)) return false;
  }
  writer->endKey();
  for (const auto& child : key.children) {
    if (!writeKey(writer, root, path.empty() ? child->name : path + u"\\" + child->name, *child))
      return false;
  }
  return true;
}

// As an export writes it: every key, empty ones included, parents first.
bool write(const Model& model, bool utf16, std::string* text) {
  reg::RegWriter writer(!utf16);
  writer.header();
  const std::pair<platform::Key, const ModelKey*> roots[] = {
      {platform::kCurrentUser, &model.user},
      {platform::kLocalMachine, &model.machine},
      {platform::kClassesRoot, &model.classes}};
  for (const auto& [root, key] : roots) {
    if (!writeKey(&writer, root, u"", *key)) return false;
  }
  // The writer's output as the tool writes it, to a stream, here one in memory.
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return false;
  const bool written = writer.writeTo(out);
  std::fclose(out);
  text->assign(buffer, size);
  std::free(buffer);
  return written;
}

std::size_t physicalLines(const std::string& bytes) {
  return 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) +
         static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r'));
}

void checkRoundTrip(const Model& model, bool utf16) {
  std::string text;
  if (!write(model, utf16, &text)) {
    FUZZ_CHECK(!utf16);  // only UTF-8 may refuse, for unpaired surrogates
    return;
  }
  std::vector<reg::KeyEntry> keys;
  reg::ParseError error;
  if (!reg::parseRegFile(text, &keys, &error)) {
    std::fprintf(stderr, "export does not read back: line %zu: %s\n", error.line,
                 error.reason.c_str());
    FUZZ_CHECK(false);
  }
  Model again;
  FUZZ_CHECK(applyImport(keys, &again));
  FUZZ_CHECK(again == model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<reg::KeyEntry> keys;
  reg::ParseError error;
  if (!reg::parseRegFile(bytes, &keys, &error)) {
    FUZZ_CHECK(!error.reason.empty());
    FUZZ_CHECK(error.line >= 1 && error.line <= physicalLines(bytes));
    return 0;
  }
  Model model;
  if (!applyImport(keys, &model)) return 0;
  checkRoundTrip(model, false);
  checkRoundTrip(model, true);
  return 0;
}
