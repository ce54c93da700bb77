#include "addon/arguments.h"
#include "addon/adapters.h"
#include "operations/string_read.h"

NAN_METHOD(getString) {
  CallTexts texts;
  WideText *path = texts[0], *name = texts[1], *value = texts[2], *fallback = texts[3];
  if (!argText(info, 0, path) || !argText(info, 1, name)) return;
  // Converting a string default runs no code of the caller's, so a hit leaves it be.
  const bool fallbackLater = info[2]->IsString();
  if (!fallbackLater && !argText(info, 2, fallback)) return;
  if (findString(*path, *name, value)) return returnText(info, *value);
  if (fallbackLater && !argText(info, 2, fallback)) return;
  returnText(info, *fallback);
}
