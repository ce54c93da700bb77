#include <vector>

#include "addon/arguments.h"
#include "addon/adapters.h"
#include "operations/value_listing.h"

namespace {

// Makes the engine's strings as the values are read, and the arrays at the end in one go.
class EngineLists final : public ValueSink {
 public:
  void reserve(std::uint32_t count) override {
    names_.reserve(count);
    data_.reserve(count);
  }
  void add(const char* name, std::size_t nameBytes, const char* data, std::size_t dataBytes) override {
    names_.push_back(text(name, nameBytes));
    data_.push_back(text(data, dataBytes));
  }
  v8::Local<v8::Array> result() {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    v8::Local<v8::Value> both[] = {v8::Array::New(isolate, names_.data(), names_.size()),
                                   v8::Array::New(isolate, data_.data(), data_.size())};
    return v8::Array::New(isolate, both, 2);
  }

 private:
  // At most 8191 bytes (the listing's buffers), well within the engine's string limit.
  static v8::Local<v8::Value> text(const char* bytes, std::size_t n) {
    return Nan::New<v8::String>(bytes, static_cast<int>(n)).ToLocalChecked();
  }
  std::vector<v8::Local<v8::Value>> names_;
  std::vector<v8::Local<v8::Value>> data_;
};

}  // namespace

NAN_METHOD(getKeyValues) {
  Utf8Text path;
  if (!argUtf8(info, 0, &path)) return;
  EngineLists lists;
  listValues(path, &lists);  // a key that cannot be read lists as two empty arrays
  info.GetReturnValue().Set(lists.result());
}
