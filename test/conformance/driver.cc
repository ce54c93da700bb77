// Conformance driver: runs registry operations read from standard input and prints
// one result line per operation, so that a run on Windows (or Wine) and a run on our
// own store can be compared line by line.
//
// Input, one operation a line:
//   getString PATH NAME DEFAULT      lookupString          -> text UNITS
//   getUInt32 PATH NAME DEFAULT      lookupDword           -> u32 DECIMAL
//   setString PATH NAME TEXT         writeStringAtPath     -> bool true|false
//   setUInt32 PATH NAME NUMBER       writeDwordAtPath      -> bool true|false
//   getKeyValues PATH                listValues            -> list OK COUNT NAME=DATA...
//   toWide BYTES                     toWide                -> text UNITS
//   toUtf8 TEXT                      toUtf8                -> bytes BYTES
//   expand TEXT CAPACITY             ExpandEnvironmentStringsW -> expand RESULT UNITS
//   rawSet PATH NAME TYPE BYTES      RegCreateKeyExW + RegSetValueExW -> raw CREATE SET
//   rawQuery PATH NAME [CAPACITY|null] RegOpenKeyExW + RegQueryValueExW
//                                    -> query OPEN RESULT TYPE SIZE BYTES
//   rawDelete PATH                   RegDeleteTreeW, the key and all below -> raw RESULT
//   rawDeleteValue PATH NAME         RegOpenKeyExW + RegDeleteValueW -> raw OPEN DELETE
//   dump PATH                        every key and value below PATH, several lines
// Raw operations and dump need a rooted PATH. NUMBER is decimal or 0x hex, negative
// numbers wrap to 32 bits; TYPE is a number; BYTES is hex, "41,00" or "4100", "41*9"
// for a run, "-" for none. An argument is a bare word or "quoted": inside quotes
// everything is literal, backslashes too, except \u{HEX}, one code point, or one lone
// UTF-16 unit for a surrogate, and \*{N:TEXT}, TEXT repeated N times. Lines starting
// with # (comments) or = (expectations) are not operations;
// an unquoted word starting with ~ ends the line (tags, read by the harness).
//
// Output: every line starts with the input line number of its operation. UNITS and
// BYTES are hex joined by '.', runs written as "0041*2047", "-" when empty; names in
// listings are bytes, in dumps quoted text (see result_format.h).
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "operations/dword_read.h"
#include "operations/open_key.h"
#include "operations/root_prefix.h"
#include "operations/string_read.h"
#include "operations/value_listing.h"
#include "operations/value_write.h"
#include "test/conformance/registry_dump.h"
#include "test/conformance/result_format.h"
#include "test/conformance/scenario_line.h"

namespace {

using namespace platform;

constexpr std::uint32_t kDefaultQueryBytes = 1 << 16;

struct Failure {
  std::string reason;
};

// A root and the path below it, owning its text.
struct RootedPath {
  platform::Key root;
  WideText remainder;
};

class Operation {
 public:
  explicit Operation(const OperationLine& line) : line_(line) {}

  const std::string& name() const { return line_.name; }
  std::size_t count() const { return line_.arguments.size(); }

  const std::string& bytes(std::size_t i) const {
    if (i >= line_.arguments.size()) throw Failure{"missing argument " + std::to_string(i + 1)};
    return line_.arguments[i];
  }
  WideText text(std::size_t i) const { return decodeUtf8(bytes(i)); }
  std::uint32_t number(std::size_t i) const {
    std::int64_t value = 0;
    if (!parseNumber(bytes(i), &value)) throw Failure{"not a number: " + bytes(i)};
    return static_cast<std::uint32_t>(value);
  }
  std::vector<std::uint8_t> hex(std::size_t i) const {
    std::vector<std::uint8_t> data;
    if (!parseHexBytes(bytes(i), &data)) throw Failure{"not hex: " + bytes(i)};
    return data;
  }
  RootedPath rootedPath(std::size_t i) const {
    const WideText path = text(i);
    const RootSplit split = splitRootPrefix(path);
    if (!split.rooted) throw Failure{"needs a rooted path"};
    return RootedPath{split.root, split.remainder};
  }

 private:
  const OperationLine& line_;
};

std::string booleanResult(bool value) { return value ? "bool true" : "bool false"; }

// The listing collected, names and data side by side.
struct ValueList final : ValueSink {
  std::vector<Utf8Text> names;
  std::vector<Utf8Text> data;  // entry i belongs to names[i]
  void add(const char* name, std::size_t nameBytes, const char* bytes, std::size_t dataBytes) override {
    names.emplace_back(name, nameBytes);
    data.emplace_back(bytes, dataBytes);
  }
};

std::string listResult(const Utf8Text& path) {
  ValueList list;
  const bool ok = listValues(path, &list);
  std::string out = std::string("list ") + (ok ? "true " : "false ") +
                    std::to_string(list.names.size());
  for (std::size_t i = 0; i < list.names.size(); ++i)
    out += " " + bytesHex(list.names[i]) + "=" + bytesHex(list.data[i]);
  return out;
}

std::string expandResult(const WideText& source, std::uint32_t capacity) {
  std::vector<char16_t> destination(capacity + 1, u'\0');
  const std::uint32_t result = ExpandEnvironmentStringsW(source.c_str(), destination.data(), capacity);
  std::string out = "expand " + std::to_string(result);
  // Past a failure or a short buffer the destination holds nothing defined.
  if (result != 0 && result <= capacity) out += " " + unitsHex(WideText(destination.data()));
  return out;
}

std::string rawSetResult(const Operation& op) {
  const RootedPath path = op.rootedPath(0);
  const WideText name = op.text(1);
  const std::uint32_t type = op.number(2);
  std::vector<std::uint8_t> data = op.hex(3);
  const auto size = static_cast<std::uint32_t>(data.size());
  // Windows lengthens string data whose size leaves out a null that follows it in
  // memory; non-null bytes after the data keep exactly the given bytes stored.
  data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  OpenKey key;
  const std::int32_t created =
      RegCreateKeyExW(path.root, path.remainder.c_str(), kOptionNonVolatile, kKeySetValue, key.out());
  if (created != kSuccess) return "raw " + std::to_string(created);
  const std::int32_t set = RegSetValueExW(key.get(), name.c_str(), type, data.data(), size);
  return "raw 0 " + std::to_string(set);
}

std::string rawQueryResult(const Operation& op) {
  const RootedPath path = op.rootedPath(0);
  const WideText name = op.text(1);
  const bool noBuffer = op.count() > 2 && op.bytes(2) == "null";
  const std::uint32_t capacity = op.count() > 2 && !noBuffer ? op.number(2) : kDefaultQueryBytes;
  OpenKey key;
  const std::int32_t opened =
      RegOpenKeyExW(path.root, path.remainder.c_str(), 0, kKeyQueryValue, key.out());
  if (opened != kSuccess) return "query " + std::to_string(opened);
  std::vector<std::uint8_t> data(capacity + 1);  // never null, even for a capacity of 0
  std::uint32_t type = 0xFFFFFFFFu;
  std::uint32_t size = capacity;
  const std::int32_t result =
      RegQueryValueExW(key.get(), name.c_str(), &type, noBuffer ? nullptr : data.data(), &size);
  std::string out = "query 0 " + std::to_string(result);
  if (result == kSuccess || result == kErrorMoreData)
    out += " " + std::to_string(type) + " " + std::to_string(size);
  if (result == kSuccess && !noBuffer) out += " " + bytesHex(data.data(), size);
  return out;
}

std::string rawDeleteResult(const Operation& op) {
  const RootedPath path = op.rootedPath(0);
  return "raw " + std::to_string(RegDeleteTreeW(path.root, path.remainder.c_str()));
}

std::string rawDeleteValueResult(const Operation& op) {
  const RootedPath path = op.rootedPath(0);
  const WideText name = op.text(1);
  OpenKey key;
  const std::int32_t opened =
      RegOpenKeyExW(path.root, path.remainder.c_str(), 0, kKeySetValue, key.out());
  if (opened != kSuccess) return "raw " + std::to_string(opened);
  return "raw 0 " + std::to_string(RegDeleteValueW(key.get(), name.c_str()));
}

// Returns the result line, or prints several itself (dump) and returns empty.
std::string run(const Operation& op, const std::string& lineNumber) {
  const std::string& name = op.name();
  if (name == "getString") return "text " + unitsHex(lookupString(op.text(0), op.text(1), op.text(2)));
  if (name == "getUInt32")
    return "u32 " + std::to_string(lookupDword(op.text(0), op.text(1), op.number(2)));
  if (name == "setString") return booleanResult(writeStringAtPath(op.text(0), op.text(1), op.text(2)));
  if (name == "setUInt32") return booleanResult(writeDwordAtPath(op.text(0), op.text(1), op.number(2)));
  if (name == "getKeyValues") return listResult(op.bytes(0));
  if (name == "toWide") {
    const std::vector<std::uint8_t> data = op.hex(0);
    return "text " + unitsHex(toWide(Utf8Text(data.begin(), data.end())));
  }
  if (name == "toUtf8") return "bytes " + bytesHex(toUtf8(op.text(0)));
  if (name == "expand") return expandResult(op.text(0), op.number(1));
  if (name == "rawSet") return rawSetResult(op);
  if (name == "rawQuery") return rawQueryResult(op);
  if (name == "rawDelete") return rawDeleteResult(op);
  if (name == "rawDeleteValue") return rawDeleteValueResult(op);
  if (name == "dump") {
    const RootedPath path = op.rootedPath(0);
    const bool opened = dumpTree(path.root, path.remainder, [&](const std::string& line) {
      std::cout << lineNumber << " " << line << "\n";
    });
    return opened ? std::string() : "dump missing";
  }
  throw Failure{"unknown operation " + name};
}

}  // namespace

int main() {
  std::string line;
  std::size_t number = 0;
  while (std::getline(std::cin, line)) {
    ++number;
    OperationLine parsed;
    std::string error;
    if (!parseOperationLine(line, &parsed, &error)) continue;
    const std::string lineNumber = std::to_string(number);
    std::string result;
    if (parsed.name.empty()) {
      result = "error " + error;
    } else {
      try {
        result = run(Operation(parsed), lineNumber);
      } catch (const Failure& failure) {
        result = "error " + failure.reason;
      }
    }
    if (!result.empty()) std::cout << lineNumber << " " << result << "\n";
  }
  return 0;
}
