#include "addon/arguments.h"

#include <cstring>

namespace {

v8::Local<v8::String> jsString(const Utf8Text& bytes) {
  return Nan::New<v8::String>(bytes.data(), static_cast<int>(bytes.size())).ToLocalChecked();
}

v8::Local<v8::String> jsString(const char16_t* units, std::size_t n) {
  return Nan::New<v8::String>(reinterpret_cast<const std::uint16_t*>(units), static_cast<int>(n))
      .ToLocalChecked();
}

void writeUnits(v8::Local<v8::String> string, int length, char16_t* units) {
  auto* out = reinterpret_cast<std::uint16_t*>(units);
  // Engines from 13.4 on deprecate the older form.
#if V8_MAJOR_VERSION > 13 || (V8_MAJOR_VERSION == 13 && V8_MINOR_VERSION >= 4)
  string->WriteV2(v8::Isolate::GetCurrent(), 0, static_cast<std::uint32_t>(length), out);
#else
  string->Write(v8::Isolate::GetCurrent(), out, 0, length, v8::String::NO_NULL_TERMINATION);
#endif
}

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

// A text longer than this is not kept: it would hold its storage until the next one.
constexpr std::size_t kKeptUnits = 4096;

}  // namespace

int CallTexts::depth_ = 0;
WideText CallTexts::kept_[CallTexts::kTexts];

CallTexts::~CallTexts() {
  --depth_;
  if (texts_ != kept_) return;
  for (WideText& text : kept_) {
    if (text.capacity() > kKeptUnits) WideText().swap(text);
  }
}

bool argUtf8(const CallInfo& info, int index, Utf8Text* text) {
  return withUtf8(info, index, [text](const char* bytes, std::size_t n) { text->assign(bytes, n); });
}

// Straight to UTF-16, with what a trip through UTF-8 would change: lone surrogates
// become U+FFFD and the text ends at its first U+0000.
bool argText(const CallInfo& info, int index, WideText* text) {
  const v8::Local<v8::Value> value = info[index];
  v8::Local<v8::String> string;
  // A string is its own string form; only other values need the engine's conversion.
  if (value->IsString()) {
    string = value.As<v8::String>();
  } else if (!Nan::To<v8::String>(value).ToLocal(&string)) {
    return false;
  }
  const int length = string->Length();
  text->resize(static_cast<std::size_t>(length));
  if (length == 0) return true;
  writeUnits(string, length, &(*text)[0]);
  if (!hasSurrogateOrZero(text->data(), text->size())) return true;
  text->resize(std::char_traits<char16_t>::length(text->c_str()));
  replaceLoneSurrogates(&(*text)[0], text->size());
  return true;
}

bool argInt32(const CallInfo& info, int index, std::int32_t* value) {
  return Nan::To<std::int32_t>(info[index]).To(value);
}

// The engine gets the units as they are unless a lone surrogate needs the U+FFFD a
// trip through UTF-8 would give it.
void returnText(const CallInfo& info, const WideText& text) {
  if (!hasSurrogateOrZero(text.data(), text.size()) ||
      findLoneSurrogate(text.data(), 0, text.size()) == text.size()) {
    info.GetReturnValue().Set(jsString(text.data(), text.size()));
    return;
  }
  WideText replaced(text);
  replaceLoneSurrogates(&replaced[0], replaced.size());
  info.GetReturnValue().Set(jsString(replaced.data(), replaced.size()));
}

void returnBytes(const CallInfo& info, const Utf8Text& bytes) {
  info.GetReturnValue().Set(jsString(bytes));
}

void returnUInt32(const CallInfo& info, std::uint32_t value) {
  info.GetReturnValue().Set(static_cast<std::int32_t>(value));
}

void returnBool(const CallInfo& info, bool value) { info.GetReturnValue().Set(value); }
