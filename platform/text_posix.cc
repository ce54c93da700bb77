// UTF-8/UTF-16 conversion and environment expansion for systems without kernel32.
// Only CP_UTF8 is known. Invalid input never fails a conversion: each maximal
// invalid subpart of UTF-8 and each lone surrogate becomes U+FFFD.
#include <cstring>
#include <string>

#include "platform/text.h"
#include "text/utf8.h"
#include "platform/registry_services.h"
#include "text/fold.h"

#ifdef __APPLE__
#include <crt_externs.h>  // a bundle cannot link environ directly
#define environ (*_NSGetEnviron())
#else
extern char** environ;
#endif

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Collects output units or bytes without ever writing past the capacity; with a
// capacity of 0 it only counts.
template <typename Unit>
class Sink {
 public:
  Sink(Unit* out, std::int32_t capacity) : out_(out), capacity_(capacity) {}
  void put(Unit u) {
    if (capacity_ != 0 && count_ < capacity_) out_[count_] = u;
    if (count_ < INT32_MAX) ++count_;
  }
  // Takes the run of ASCII at s[i..n) at once, the common case; returns where it ends.
  template <typename Source>
  std::size_t putAscii(const Source* s, std::size_t i, std::size_t n) {
    if (capacity_ == 0) {
      for (; i < n && s[i] < 0x80 && count_ < INT32_MAX; ++i) ++count_;
      return i;
    }
    for (; i < n && s[i] < 0x80 && count_ < capacity_; ++i) out_[count_++] = static_cast<Unit>(s[i]);
    return i;
  }
  // The call's result: the count, or 0 when it did not fit the capacity given.
  std::int32_t result() const { return capacity_ != 0 && count_ > capacity_ ? 0 : count_; }

 private:
  Unit* out_;
  std::int32_t capacity_;
  std::int32_t count_ = 0;
};

bool validCall(const void* source, std::int32_t length, const void* destination,
               std::int32_t capacity) {
  return source != nullptr && length != 0 && capacity >= 0 &&
         (capacity == 0 || destination != nullptr) && source != destination;
}

std::size_t length16(const char16_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The value of the variable, exact name first, then ignoring case as key names do.
const char* lookupVariable(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return nullptr;
  if (const char* value = std::getenv(name.c_str())) return value;
  const std::u16string wanted = toWide(name);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* equals = std::strchr(*e, '=');
    if (equals == nullptr || equals == *e) continue;
    std::string candidate(*e, static_cast<std::size_t>(equals - *e));
    if (text::sameName(toWide(candidate), wanted)) return equals + 1;
  }
  return nullptr;
}

}  // namespace

std::int32_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t /*flags*/,
                                 const char* source, std::int32_t sourceBytes,
                                 char16_t* destination, std::int32_t capacity) {
  if (codePage != kCodePageUtf8 || !validCall(source, sourceBytes, destination, capacity)) return 0;
  std::size_t n = sourceBytes < 0 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceBytes);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
  Sink<char16_t> out(destination, capacity);
  for (std::size_t i = 0; i < n;) {
    i = out.putAscii(s, i, n);
    if (i >= n) break;
    char32_t cp;
    i += utf8::decode(s + i, n - i, &cp);
    if (cp == utf8::kInvalid) {
      out.put(kReplacement);
    } else if (cp >= 0x10000) {
      out.put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.put(static_cast<char16_t>(cp));
    }
  }
  return out.result();
}

std::int32_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t /*flags*/,
                                 const char16_t* source, std::int32_t sourceUnits,
                                 char* destination, std::int32_t capacity) {
  if (codePage != kCodePageUtf8 || !validCall(source, sourceUnits, destination, capacity)) return 0;
  std::size_t n = sourceUnits < 0 ? length16(source) + 1 : static_cast<std::size_t>(sourceUnits);
  Sink<char> out(destination, capacity);
  for (std::size_t i = 0; i < n; ++i) {
    i = out.putAscii(source, i, n);
    if (i >= n) break;
    char32_t cp = source[i];
    if (utf8::isHighSurrogate(cp) && i + 1 < n && utf8::isLowSurrogate(source[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (source[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    utf8::encode(cp, [&out](char c) { out.put(c); });
  }
  return out.result();
}

// %NAME% is replaced when NAME is defined; an undefined name, %% and an unclosed %
// are copied as they stand. Values are not expanded again.
std::uint32_t ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination,
                                        std::uint32_t capacity) {
  if (source == nullptr || (capacity != 0 && destination == nullptr)) return 0;
  std::u16string out;
  for (const char16_t* p = source; *p != 0;) {
    const char16_t* close = *p == u'%' ? p + 1 : nullptr;
    while (close != nullptr && *close != 0 && *close != u'%') ++close;
    if (close == nullptr || *close == 0) {  // plain text, or an unclosed %
      out += *p++;
      if (close != nullptr) {
        out.append(p, close);
        p = close;
      }
      continue;
    }
    const char* value = lookupVariable(toUtf8(std::u16string(p + 1, close)));
    if (value != nullptr) {
      out += toWide(value, std::strlen(value));
    } else {
      out.append(p, close + 1);
    }
    p = close + 1;
  }
  std::size_t needed = out.size() + 1;
  if (needed > UINT32_MAX) return 0;
  if (capacity != 0) {
    std::size_t copied = needed <= capacity ? out.size() : capacity - 1;
    std::memcpy(destination, out.data(), copied * sizeof(char16_t));
    destination[copied] = 0;
  }
  return static_cast<std::uint32_t>(needed);
}

}  // namespace platform
