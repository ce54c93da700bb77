// The exported functions, each beside its operation.
#pragma once

#include <nan.h>

NAN_METHOD(getString);
NAN_METHOD(getKeyValues);
NAN_METHOD(getUInt32);
NAN_METHOD(setUInt32);
NAN_METHOD(setString);
