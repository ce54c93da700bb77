// registry-store: imports .reg files into the registry store and exports keys from it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/store_batch.h"
#include "platform/store_state.h"
#include "tools/reg_export.h"
#include "tools/reg_import.h"

namespace {

constexpr int kUsageError = 2;

void usage(std::FILE* out) {
  std::fputs(
      "Usage: registry-store import FILE...\n"
      "       registry-store export [--utf16] [KEY]\n"
      "       registry-store --help\n"
      "\n"
      "import  Reads every FILE, then applies them all in one transaction: on any error\n"
      "        nothing changes. A FILE is \"Windows Registry Editor Version 5.00\" text in\n"
      "        UTF-16LE with BOM or UTF-8, or \"REGEDIT4\" text in UTF-8. Errors are\n"
      "        reported as FILE:LINE: reason.\n"
      "export  Writes KEY and everything below it to standard output as \"Windows Registry\n"
      "        Editor Version 5.00\" text: UTF-8 with LF line ends, or with --utf16\n"
      "        UTF-16LE with BOM and CRLF line ends. Without KEY: HKEY_LOCAL_MACHINE,\n"
      "        then HKEY_CURRENT_USER.\n"
      "\n"
      "KEY is ROOT or ROOT\\path, ROOT one of HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE\n"
      "(HKLM) or HKEY_CLASSES_ROOT (HKCR: HKCU\\Software\\Classes over\n"
      "HKLM\\Software\\Classes), in any case.\n"
      "\n"
      "The store is the directory $REGISTRY_STORE, else $XDG_DATA_HOME/registry, else\n"
      "$HOME/.local/share/registry: user.db holds HKEY_CURRENT_USER, machine.db\n"
      "HKEY_LOCAL_MACHINE.\n"
      "\n"
      "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n",
      out);
}

int usageError(const char* message) {
  std::fprintf(stderr, "registry-store: %s\n\n", message);
  usage(stderr);
  return kUsageError;
}

bool isHelp(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

int run(int argc, char** argv) {
  if (argc < 2) return usageError("no command given");
  const std::string command = argv[1];
  for (int i = 1; i < argc; ++i) {
    if (isHelp(argv[i])) {
      usage(stdout);
      std::printf("\nStore directory now: %s\n", platform::storeDirectory().c_str());
      return 0;
    }
  }
  if (command == "import") {
    if (argc < 3) return usageError("import needs at least one FILE");
    return reg::importFiles(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (command == "export") {
    bool utf16 = false;
    const std::string* key = nullptr;
    std::string given;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--utf16") == 0) {
        utf16 = true;
      } else if (argv[i][0] == '-') {
        return usageError((std::string("unknown option ") + argv[i]).c_str());
      } else if (key != nullptr) {
        return usageError("export takes at most one KEY");
      } else {
        given = argv[i];
        key = &given;
      }
    }
    return reg::exportKeys(key, utf16);
  }
  return usageError(("unknown command " + command).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  platform::store::shutdown();  // closes the hives, so no write-ahead log stays behind
  return status;
}
