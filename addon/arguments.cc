#include "addon/arguments.h"

#include <cstring>

namespace {

v8::Local<v8::String> engineString(const Utf8Text& bytes) {
  return Nan::New<v8::String>(bytes.data(), static_cast<int>(bytes.size())).ToLocalChecked();
}

}  // namespace

namespace {

// Hands the argument's string form as UTF-8, cut at its first zero byte, to use.
template <typename Use>
bool withUtf8(const CallInfo& info, int index, Use use) {
  v8::Local<v8::String> string;
  if (!Nan::To<v8::String>(info[index]).ToLocal(&string)) return false;
  const Nan::Utf8String utf8(string);
  const char* bytes = *utf8;
  if (bytes == nullptr) {
    use("", 0);
    return true;
  }
  const std::size_t length = static_cast<std::size_t>(utf8.length());
  const void* zero = std::memchr(bytes, 0, length);
  use(bytes, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : length);
  return true;
}

}  // namespace

bool argUtf8(const CallInfo& info, int index, Utf8Text* text) {
  return withUtf8(info, index, [text](const char* bytes, std::size_t n) { text->assign(bytes, n); });
}

bool argText(const CallInfo& info, int index, WideText* text) {
  return withUtf8(info, index, [text](const char* bytes, std::size_t n) { *text = toWide(bytes, n); });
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
