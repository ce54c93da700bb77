// The module's entry: registration with the host and the export table.
#include <nan.h>

#include "addon/adapters.h"

namespace {

struct Export {
  const char* name;
  Nan::FunctionCallback adapter;
};

// The order is part of the interface: it is the exports' enumeration order.
constexpr Export kExports[] = {
    {"getString", getString},   {"getKeyValues", getKeyValues}, {"getUInt32", getUInt32},
    {"setUInt32", setUInt32},   {"setString", setString},
};

}  // namespace

NAN_MODULE_INIT(initModule) {
  for (const Export& entry : kExports) {
    v8::Local<v8::Function> function =
        Nan::GetFunction(Nan::New<v8::FunctionTemplate>(entry.adapter)).ToLocalChecked();
    Nan::Set(target, Nan::New(entry.name).ToLocalChecked(), function);
  }
}

NODE_MODULE(registry, initModule)
