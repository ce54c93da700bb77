// Writes keys and values as "Windows Registry Editor Version 5.00" text, in the layout
// regedit uses, so that reading it back gives the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry_services.h"

namespace reg {

// Each entry is built as UTF-16 with LF line ends and encoded as soon as it is
// complete: UTF-8 with LF, or with !forUtf8 UTF-16LE with BOM and CRLF. With forUtf8,
// text that UTF-8 cannot hold (unpaired surrogates) is refused or avoided.
class RegWriter {
 public:
  explicit RegWriter(bool forUtf8);
  // Writes to out as it goes, a chunk at a time, so that the memory an export takes
  // does not grow with the hive; finish() writes the rest.
  RegWriter(bool forUtf8, std::FILE* out);

  void header();
  // [ROOT\path], or [ROOT] for an empty path. False, with *reason, for a name that
  // the text cannot hold.
  bool key(platform::Key root, const std::u16string& path, std::string* reason);
  // One value line, hex data wrapped over continuation lines.
  bool value(const std::u16string& name, std::uint32_t type, const std::uint8_t* data,
             std::size_t size, std::string* reason);
  // The blank line after a key's values.
  void endKey();

  bool writeTo(std::FILE* file) const;
  // With an output: writes what is left and flushes it; false when any write failed.
  bool finish();

 private:
  bool writable(const std::u16string& name, std::string* reason) const;
  bool asText(std::uint32_t type, const std::uint8_t* data, std::size_t size,
              std::u16string* text) const;
  void flush();

  bool forUtf8_;
  std::u16string text_;  // the entry being written
  // The encoded output in pieces, so that a large export is held once and never
  // copied to grow.
  std::vector<std::string> chunks_;
  std::FILE* out_ = nullptr;
  bool failed_ = false;
};

}  // namespace reg
