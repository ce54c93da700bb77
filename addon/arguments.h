// Call arguments in, results out. A conversion that throws in the engine returns
// false with the exception pending; the adapter then returns without touching the registry.
#pragma once

#include <nan.h>

#include <cstdint>

#include "platform/text.h"

using CallInfo = Nan::FunctionCallbackInfo<v8::Value>;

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
