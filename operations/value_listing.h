// The names and data of every value of one key under HKEY_CURRENT_USER.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

// Takes each listed value as it is read: its name, and its data up to the first zero
// byte. The bytes are valid only during the call.
class ValueSink {
 public:
  virtual void reserve(std::uint32_t /*count*/) {}
  virtual void add(const char* name, std::size_t nameBytes, const char* data,
                   std::size_t dataBytes) = 0;

 protected:
  ~ValueSink() = default;
};

// The path is narrow text handed on byte for byte. Values whose name or data do not
// fit the buffers are left out. False when the key cannot be read.
bool listValues(const Utf8Text& path, ValueSink* sink);
