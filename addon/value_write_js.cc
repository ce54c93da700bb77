/*
 * Writes a DWORD or a string at a path and value name and returns the operation's boolean. All
 * three arguments are converted before the write starts.
 */
#include "addon/arguments.h"
#include "addon/adapters.h"
#include "operations/value_write.h"

NAN_METHOD(setUInt32) {
  CallTexts texts;
  WideText *path = texts[0], *name = texts[1];
  std::int32_t value = 0;
  if (!argText(info, 0, path) || !argText(info, 1, name) || !argInt32(info, 2, &value)) return;
  // The cast keeps the bits: -1 is passed on as 4294967295.
  returnBool(info, writeDwordAtPath(*path, *name, static_cast<std::uint32_t>(value)));
}

NAN_METHOD(setString) {
  CallTexts texts;
  WideText *path = texts[0], *name = texts[1], *text = texts[2];
  if (!argText(info, 0, path) || !argText(info, 1, name) || !argText(info, 2, text)) return;
  returnBool(info, writeStringAtPath(*path, *name, *text));
}
