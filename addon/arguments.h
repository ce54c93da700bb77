// Call arguments in, results out. A conversion that throws in the engine returns
// false with the exception pending; the adapter then returns without touching the registry.
#pragma once

#include <nan.h>

#include <cstdint>

#include "platform/text.h"

using CallInfo = Nan::FunctionCallbackInfo<v8::Value>;

// Storage for a call's texts, kept from one call to the next so that a call allocates
// nothing for its arguments and result: the add-on runs on one thread, the one it
// registered on. A call made inside another, from an argument's toString, gets storage
// of its own.
class CallTexts {
 public:
  static constexpr int kTexts = 4;
  CallTexts() : texts_(depth_++ == 0 ? kept_ : own_) {}
  ~CallTexts();
  CallTexts(const CallTexts&) = delete;
  CallTexts& operator=(const CallTexts&) = delete;
  WideText* operator[](int i) { return &texts_[i]; }

 private:
  static int depth_;
  static WideText kept_[kTexts];
  WideText own_[kTexts];
  WideText* texts_;
};

// The argument's string form as UTF-8, cut at its first zero byte.
bool argUtf8(const CallInfo& info, int index, Utf8Text* text);
bool argText(const CallInfo& info, int index, WideText* text);
// ECMAScript ToInt32.
bool argInt32(const CallInfo& info, int index, std::int32_t* value);

void returnText(const CallInfo& info, const WideText& text);
void returnBytes(const CallInfo& info, const Utf8Text& bytes);
// The caller sees the 32 bits as a signed number: 4294967295 comes back as -1.
void returnUInt32(const CallInfo& info, std::uint32_t value);
void returnBool(const CallInfo& info, bool value);
