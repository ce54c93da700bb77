#include "addon/arguments.h"
#include "addon/adapters.h"
#include "operations/value_write.h"

NAN_METHOD(setUInt32) {
  WideText path, name;
  std::int32_t value = 0;
  if (!argText(info, 0, &path) || !argText(info, 1, &name) || !argInt32(info, 2, &value)) return;
  returnBool(info, writeDwordAtPath(path, name, static_cast<std::uint32_t>(value)));
}

NAN_METHOD(setString) {
  WideText path, name, text;
  if (!argText(info, 0, &path) || !argText(info, 1, &name) || !argText(info, 2, &text)) return;
  returnBool(info, writeStringAtPath(path, name, text));
}
