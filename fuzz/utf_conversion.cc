// The UTF-8 <-> UTF-16 services and the add-on's toWide/toUtf8 against the reference
// decoder: same output for any input, exact counts, no write past a capacity, and
// identity for valid text. The input is taken both as UTF-8 and as UTF-16LE.
#include <cstring>
#include <memory>

#include "platform/text.h"
#include "fuzz/check.h"
#include "fuzz/utf_reference.h"
#include "platform/registry_services.h"

namespace {

using platform::kCodePageUtf8;

// Converts into a heap block of exactly capacity units, so ASan sees any overrun.
std::int32_t toWideInto(const char* bytes, std::int32_t size, std::int32_t capacity,
                        std::u16string* out) {
  std::unique_ptr<char16_t[]> block(new char16_t[capacity > 0 ? capacity : 1]);
  const std::int32_t n =
      platform::MultiByteToWideChar(kCodePageUtf8, 0, bytes, size, block.get(), capacity);
  if (n > 0) out->assign(block.get(), static_cast<std::size_t>(n));
  return n;
}

std::int32_t toUtf8Into(const char16_t* units, std::int32_t size, std::int32_t capacity,
                        std::string* out) {
  std::unique_ptr<char[]> block(new char[capacity > 0 ? capacity : 1]);
  const std::int32_t n =
      platform::WideCharToMultiByte(kCodePageUtf8, 0, units, size, block.get(), capacity);
  if (n > 0) out->assign(block.get(), static_cast<std::size_t>(n));
  return n;
}

void checkUtf8Input(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const auto length = static_cast<std::int32_t>(size);
  bool valid = false;
  const std::u16string expected = fuzz::encodeUtf16(fuzz::decodeUtf8(data, size, &valid));

  const std::int32_t count =
      platform::MultiByteToWideChar(kCodePageUtf8, 0, bytes, length, nullptr, 0);
  FUZZ_CHECK(count == static_cast<std::int32_t>(expected.size()));
  std::u16string wide;
  FUZZ_CHECK(toWideInto(bytes, length, count, &wide) == count);
  FUZZ_CHECK(wide == expected);
  std::u16string ignored;
  // One unit short fails (a capacity of 0 would only count).
  if (count > 1) FUZZ_CHECK(toWideInto(bytes, length, count - 1, &ignored) == 0);

  FUZZ_CHECK(toWide(Utf8Text(bytes, size)) == expected);
  if (valid) FUZZ_CHECK(toUtf8(expected) == Utf8Text(bytes, size));

  // The terminated form stops at the first zero byte and counts the terminator.
  std::string terminated(bytes, size);
  terminated.resize(std::strlen(terminated.c_str()));
  bool ignoredValid;
  std::u16string prefix = fuzz::encodeUtf16(fuzz::decodeUtf8(
      reinterpret_cast<const std::uint8_t*>(terminated.data()), terminated.size(), &ignoredValid));
  prefix.push_back(u'\0');
  std::u16string wideTerminated;
  FUZZ_CHECK(toWideInto(terminated.c_str(), -1, static_cast<std::int32_t>(prefix.size()),
                        &wideTerminated) == static_cast<std::int32_t>(prefix.size()));
  FUZZ_CHECK(wideTerminated == prefix);
}

void checkUtf16Input(const std::uint8_t* data, std::size_t size) {
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const auto length = static_cast<std::int32_t>(units.size());
  const std::u32string scalars = fuzz::decodeUtf16(units.data(), units.size());
  const std::string expected = fuzz::encodeUtf8(scalars);

  const std::int32_t count =
      platform::WideCharToMultiByte(kCodePageUtf8, 0, units.data(), length, nullptr, 0);
  FUZZ_CHECK(count == static_cast<std::int32_t>(expected.size()));
  std::string narrow;
  FUZZ_CHECK(toUtf8Into(units.data(), length, count, &narrow) == count);
  FUZZ_CHECK(narrow == expected);
  std::string ignored;
  if (count > 1) FUZZ_CHECK(toUtf8Into(units.data(), length, count - 1, &ignored) == 0);

  // The output is valid UTF-8 and reads back as the input with lone surrogates replaced.
  FUZZ_CHECK(toUtf8(units) == expected);
  FUZZ_CHECK(toWide(expected) == fuzz::encodeUtf16(scalars));
  // What the add-on does in place of that round trip.
  std::u16string replaced(units);
  replaceLoneSurrogates(&replaced[0], replaced.size());
  FUZZ_CHECK(replaced == fuzz::encodeUtf16(scalars));
  bool valid = false;
  fuzz::decodeUtf8(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size(), &valid);
  FUZZ_CHECK(valid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    FUZZ_CHECK(toWide(Utf8Text()).empty() && toUtf8(WideText()).empty());
    return 0;
  }
  checkUtf8Input(data, size);
  if (size >= 2) checkUtf16Input(data, size);
  return 0;
}
