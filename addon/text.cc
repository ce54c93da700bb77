/*
 * Converts whole strings between UTF-8 and UTF-16 by calling the platform converter twice: first
 * without a buffer to learn the length, then to fill a result of that size.
 */
#include "addon/text.h"

#include "platform/registry_services.h"

WideText toWide(const Utf8Text& text) {
  WideText result;
  if (text.empty()) return result;
  const auto bytes = static_cast<std::int32_t>(text.size());
  const std::int32_t units =
      platform::MultiByteToWideChar(platform::kCodePageUtf8, 0, text.data(), bytes, nullptr, 0);
  // Empty text has already returned, so a count of zero here means the conversion failed.
  if (units <= 0) return result;
  result.resize(static_cast<std::size_t>(units));
  const std::int32_t written = platform::MultiByteToWideChar(platform::kCodePageUtf8, 0, text.data(),
                                                             bytes, &result[0], units);
  if (written <= 0) return WideText();
  result.resize(static_cast<std::size_t>(written));
  return result;
}

Utf8Text toUtf8(const WideText& text) {
  Utf8Text result;
  if (text.empty()) return result;
  // The length is passed explicitly, so a U+0000 inside the text is converted too and no
  // terminator is counted.
  const auto units = static_cast<std::int32_t>(text.size());
  const std::int32_t bytes =
      platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, text.data(), units, nullptr, 0);
  if (bytes <= 0) return result;
  result.resize(static_cast<std::size_t>(bytes));
  const std::int32_t written = platform::WideCharToMultiByte(platform::kCodePageUtf8, 0, text.data(),
                                                             units, &result[0], bytes);
  if (written <= 0) return Utf8Text();
  result.resize(static_cast<std::size_t>(written));
  return result;
}
