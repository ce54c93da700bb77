// The wide/narrow wrappers over the platform's conversion services, as the add-on, the
// operations and the tool carry text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_services.h"
#include "text/text.h"

// Each converts in one pass into room for the longest result, then trims: a UTF-8
// byte gives at most one UTF-16 unit, and a unit at most three bytes. Invalid input
// comes out as U+FFFD; an impossible conversion gives empty text.
inline WideText toWide(const char* bytes, std::size_t count) {
  WideText result;
  if (count == 0 || count > INT32_MAX) return result;
  result.resize(count);
  const std::int32_t written =
      platform::MultiByteToWideChar(platform::kCodePageUtf8, 0, bytes, static_cast<std::int32_t>(count),
                                    &result[0], static_cast<std::int32_t>(count));
  result.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return result;
}

inline WideText toWide(const Utf8Text& text) { return toWide(text.data(), text.size()); }

inline Utf8Text toUtf8(const WideText& text) {
  Utf8Text result;
  if (text.empty() || text.size() > INT32_MAX / 3) return result;
  const auto units = static_cast<std::int32_t>(text.size());
  result.resize(text.size() * 3);
  const std::int32_t written = platform::WideCharToMultiByte(
      platform::kCodePageUtf8, 0, text.data(), units, &result[0], units * 3);
  result.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return result;
}

