/*
 * Converts the path, name and integer default, then hands them to the DWORD lookup and returns its
 * result.
 */
#include "addon/arguments.h"
#include "addon/adapters.h"
#include "operations/dword_read.h"

NAN_METHOD(getUInt32) {
  CallTexts texts;
  WideText *path = texts[0], *name = texts[1];
  std::int32_t fallback = 0;
  if (!argText(info, 0, path) || !argText(info, 1, name) || !argInt32(info, 2, &fallback)) return;
  returnUInt32(info, lookupDword(*path, *name, static_cast<std::uint32_t>(fallback)));
}
