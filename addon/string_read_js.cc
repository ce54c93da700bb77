#include "addon/arguments.h"
#include "addon/adapters.h"
#include "operations/string_read.h"

#include <utility>

NAN_METHOD(getString) {
  WideText path, name, fallback;
  if (!argText(info, 0, &path) || !argText(info, 1, &name) || !argText(info, 2, &fallback)) return;
  returnText(info, lookupString(path, name, std::move(fallback)));
}
