#include "tools/reg_import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "operations/open_key.h"
#include "store/store.h"
#include "tools/reg_errors.h"
#include "tools/reg_parser.h"

namespace reg {

namespace {

struct ReadFile {
  std::string name;
  std::string bytes;
};

// "-" is standard input. A file's size is known ahead, so its bytes are held once,
// never copied to grow.
bool readFile(const std::string& name, std::string* bytes) {
  const bool input = name == "-";
  std::FILE* file = input ? stdin : std::fopen(name.c_str(), "rb");
  if (!file) {
    report(name + ": " + std::strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes->reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  const bool failed = std::ferror(file);
  const int error = errno;
  if (!input) std::fclose(file);
  if (failed) {
    report(name + ": " + std::strerror(error));
    return false;
  }
  return true;
}

// Accepts success, and "not found" where there was nothing to remove.
bool applied(std::int32_t code, bool removing) {
  return code == platform::kSuccess || (removing && code == platform::kErrorFileNotFound);
}

bool applyKey(const std::string& file, const KeyEntry& key) {
  using namespace platform;
  if (key.remove) {
    const std::int32_t code = RegDeleteTreeW(key.root, key.path.c_str());
    if (applied(code, true)) return true;
    reportAt(file, key.line, "cannot delete the key: " + describeFailure(key.root, code));
    return false;
  }
  OpenKey opened;
  Key handle = key.root;  // values set on [ROOT] itself
  if (!key.path.empty()) {
    const std::int32_t code =
        RegCreateKeyExW(key.root, key.path.c_str(), kOptionNonVolatile, kKeyAllAccess, opened.out());
    if (code != kSuccess) {
      reportAt(file, key.line, "cannot create the key: " + describeFailure(key.root, code));
      return false;
    }
    handle = opened.get();
  }
  for (const ValueEntry& value : key.values) {
    static const std::uint8_t kNoData = 0;
    const std::int32_t code =
        value.remove ? RegDeleteValueW(handle, value.name.c_str())
                     : RegSetValueExW(handle, value.name.c_str(), value.type,
                                      value.data.empty() ? &kNoData : value.data.data(),
                                      static_cast<std::uint32_t>(value.data.size()));
    if (!applied(code, value.remove)) {
      reportAt(file, value.line,
             (value.remove ? "cannot delete the value: " : "cannot set the value: ") +
                 describeFailure(key.root, code));
      return false;
    }
  }
  return true;
}

}  // namespace

// Every file is read through once to check it, so that nothing is written unless all
// of them read, then again to apply it: only the files' bytes are held, not what they
// parse to.
int importFiles(const std::vector<std::string>& files) {
  std::vector<ReadFile> read(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    read[i].name = files[i] == "-" ? "(standard input)" : files[i];
    if (!readFile(files[i], &read[i].bytes)) return 1;
    ParseError error;
    if (!parseRegFile(read[i].bytes, [](const KeyEntry&) { return true; }, &error)) {
      reportAt(read[i].name, error.line, error.reason);
      return 1;
    }
  }
  platform::StoreBatch batch;
  for (const ReadFile& file : read) {
    ParseError error;
    const auto apply = [&file](const KeyEntry& key) { return applyKey(file.name, key); };
    if (!parseRegFile(file.bytes, apply, &error)) return 1;  // the batch rolls back
  }
  if (!batch.commit()) {
    return fail("import", "cannot commit", describeCommitFailure());
  }
  return 0;
}

}  // namespace reg
