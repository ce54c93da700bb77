// The call baseline: a native function made the way the add-on makes its exports that
// does what every call of the add-on does around the registry: each string argument
// written into UTF-16 (a number argument read as an int32), and a string made for the
// result. A case's cost over it is the registry's part of the call.
#include <nan.h>

#include <cstdint>
#include <string>

namespace {

void writeUnits(v8::Local<v8::String> string, int length, char16_t* units) {
  auto* out = reinterpret_cast<std::uint16_t*>(units);
#if V8_MAJOR_VERSION > 13 || (V8_MAJOR_VERSION == 13 && V8_MINOR_VERSION >= 4)
  string->WriteV2(v8::Isolate::GetCurrent(), 0, static_cast<std::uint32_t>(length), out);
#else
  string->Write(v8::Isolate::GetCurrent(), out, 0, length, v8::String::NO_NULL_TERMINATION);
#endif
}

NAN_METHOD(call) {
  std::u16string text[3];
  std::int32_t number = 0;
  for (int i = 0; i < info.Length() && i < 3; ++i) {
    if (!info[i]->IsString()) {
      if (!Nan::To<std::int32_t>(info[i]).To(&number)) return;
      continue;
    }
    v8::Local<v8::String> string = info[i].As<v8::String>();
    const int length = string->Length();
    text[i].resize(static_cast<std::size_t>(length));
    if (length != 0) writeUnits(string, length, &text[i][0]);
  }
  const std::u16string& result = text[2].empty() ? text[0] : text[2];
  info.GetReturnValue().Set(Nan::New<v8::String>(reinterpret_cast<const std::uint16_t*>(result.data()),
                                                 static_cast<int>(result.size()))
                                .ToLocalChecked());
  static_cast<void>(number);
}

NAN_MODULE_INIT(initModule) {
  Nan::Set(target, Nan::New("call").ToLocalChecked(),
           Nan::GetFunction(Nan::New<v8::FunctionTemplate>(call)).ToLocalChecked());
}

}  // namespace

NODE_MODULE(registry_bench_call_baseline, initModule)
