#include "addon/arguments.h"

#include <cstring>

namespace {

v8::Local<v8::String> engineString(const Utf8Text& bytes) {
  return Nan::New<v8::String>(bytes.data(), static_cast<int>(bytes.size())).ToLocalChecked();
}

}  // namespace

bool argUtf8(const CallInfo& info, int index, Utf8Text* text) {
  v8::Local<v8::String> string;
  if (!Nan::To<v8::String>(info[index]).ToLocal(&string)) return false;
  const Nan::Utf8String utf8(string);
  const char* bytes = *utf8;
  if (bytes == nullptr) {
    text->clear();
    return true;
  }
  const std::size_t length = static_cast<std::size_t>(utf8.length());
  const void* zero = std::memchr(bytes, 0, length);
  text->assign(bytes, zero ? static_cast<const char*>(zero) - bytes : length);
  return true;
}

bool argText(const CallInfo& info, int index, WideText* text) {
  Utf8Text utf8;
  if (!argUtf8(info, index, &utf8)) return false;
  *text = toWide(utf8);
  return true;
}

bool argInt32(const CallInfo& info, int index, std::int32_t* value) {
  return Nan::To<std::int32_t>(info[index]).To(value);
}

void returnText(const CallInfo& info, const WideText& text) {
  info.GetReturnValue().Set(engineString(toUtf8(text)));
}

void returnBytes(const CallInfo& info, const Utf8Text& bytes) {
  info.GetReturnValue().Set(engineString(bytes));
}

void returnUInt32(const CallInfo& info, std::uint32_t value) {
  info.GetReturnValue().Set(static_cast<std::int32_t>(value));
}

void returnBool(const CallInfo& info, bool value) { info.GetReturnValue().Set(value); }
