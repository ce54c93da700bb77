// The call baseline: a native function that does nothing, made the way the add-on
// makes its exports, so a case's cost over it is the add-on's own.
#include <nan.h>

namespace {

NAN_METHOD(noop) { static_cast<void>(info); }

NAN_MODULE_INIT(initModule) {
  Nan::Set(target, Nan::New("noop").ToLocalChecked(),
           Nan::GetFunction(Nan::New<v8::FunctionTemplate>(noop)).ToLocalChecked());
}

}  // namespace

NODE_MODULE(registry_bench_noop, initModule)
