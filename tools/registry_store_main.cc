// registry-store: looks at and changes the registry store, and imports and exports .reg files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/store.h"
#include "tools/reg_edit.h"
#include "tools/reg_errors.h"
#include "tools/reg_export.h"
#include "tools/reg_import.h"
#include "tools/reg_query.h"

#ifndef REGISTRY_VERSION
#error "the build defines REGISTRY_VERSION, the package's version"
#endif

namespace {

constexpr int kUsageError = 2;

void usage(std::FILE* out) {
  std::fputs(
      "Usage: registry-store query KEY [NAME]\n"
      "       registry-store add KEY [NAME TYPE DATA]\n"
      "       registry-store delete KEY [NAME]\n"
      "       registry-store clear [HIVE...]\n"
      "       registry-store import FILE...\n"
      "       registry-store export [--utf16] [KEY]\n"
      "       registry-store --help | --version\n"
      "\n"
      "query   Writes the value NAME of KEY, or without NAME the key's values and the\n"
      "        names of its subkeys one level down (as [KEY\\SUBKEY] lines, without their\n"
      "        values), as .reg text on standard output.\n"
      "add     Creates KEY where missing and sets its value NAME of type TYPE to DATA,\n"
      "        replacing one of that name. TYPE and DATA:\n"
      "          REG_SZ, REG_EXPAND_SZ  text\n"
      "          REG_MULTI_SZ           text, the strings split at \\0 (\"a\\0b\")\n"
      "          REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD\n"
      "                                 a number, decimal or 0x-hex\n"
      "          REG_BINARY, REG_NONE, REG_LINK, or a number for any type\n"
      "                                 hex bytes: 0a0b0c or 0a,0b,0c\n"
      "delete  Removes KEY with everything below it, or only its value NAME.\n"
      "clear   Empties each HIVE (HKCU or HKLM), or without HIVE the whole store; the\n"
      "        files stay, so processes that have the store open see it empty at once.\n"
      "import  Reads every FILE (- for standard input), then applies them all: each hive\n"
      "        takes all their changes in one transaction, and on any error nothing\n"
      "        changes. A FILE is \"Windows Registry Editor Version 5.00\" text in UTF-16LE\n"
      "        with BOM or UTF-8, or \"REGEDIT4\" text in UTF-8. Errors are reported as\n"
      "        FILE:LINE: reason.\n"
      "export  Writes KEY and everything below it to standard output as \"Windows Registry\n"
      "        Editor Version 5.00\" text: UTF-8 with LF line ends, or with --utf16\n"
      "        UTF-16LE with BOM and CRLF line ends. Without KEY: HKEY_LOCAL_MACHINE,\n"
      "        then HKEY_CURRENT_USER.\n"
      "\n"
      "KEY is ROOT or ROOT\\path, with or without a trailing \\, ROOT one of\n"
      "HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM) or HKEY_CLASSES_ROOT (HKCR:\n"
      "HKCU\\Software\\Classes over HKLM\\Software\\Classes), in any case. NAME \"\" is the\n"
      "key's unnamed value (@ in .reg text).\n"
      "\n"
      "The store is the directory $REGISTRY_STORE, else $XDG_DATA_HOME/registry, else\n"
      "$HOME/.local/share/registry: user.db holds HKEY_CURRENT_USER, machine.db\n"
      "HKEY_LOCAL_MACHINE. A hive file that is not a store, or is damaged, makes every\n"
      "command fail with the file's name and the reason; none of them changes it.\n"
      "\n"
      "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n",
      out);
}

int usageError(const std::string& message) {
  reg::report(message + "\n");
  usage(stderr);
  return kUsageError;
}

bool isHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// Positional arguments only: DATA and NAME may begin with "-".
bool counted(const std::vector<std::string>& args, std::size_t least, std::size_t most) {
  return args.size() >= least && args.size() <= most;
}

const std::string* optional(const std::vector<std::string>& args, std::size_t i) {
  return i < args.size() ? &args[i] : nullptr;
}

int exportCommand(const std::vector<std::string>& args) {
  bool utf16 = false;
  const std::string* key = nullptr;
  for (const std::string& arg : args) {
    if (arg == "--utf16") {
      utf16 = true;
    } else if (arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (key != nullptr) {
      return usageError("export takes at most one KEY");
    } else {
      key = &arg;
    }
  }
  return reg::exportKeys(key, utf16);
}

int run(int argc, char** argv) {
  if (argc < 2) return usageError("no command given");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  // Help for the tool or for a command; a later "-h" may be a command's DATA.
  if (isHelp(command) || (!args.empty() && isHelp(args[0]))) {
    usage(stdout);
    std::printf("\nStore directory now: %s\n", platform::storeDirectory().c_str());
    return 0;
  }
  if (command == "--version") {
    std::puts(REGISTRY_VERSION);
    return 0;
  }
  if (command == "query") {
    if (!counted(args, 1, 2)) return usageError("query takes KEY and at most one NAME");
    return reg::queryKey(args[0], optional(args, 1));
  }
  if (command == "add") {
    if (args.size() != 1 && args.size() != 4) return usageError("add takes KEY, or KEY NAME TYPE DATA");
    return reg::addValue(args[0], optional(args, 1), optional(args, 2), optional(args, 3));
  }
  if (command == "delete") {
    if (!counted(args, 1, 2)) return usageError("delete takes KEY and at most one NAME");
    return reg::deleteEntry(args[0], optional(args, 1));
  }
  if (command == "clear") return reg::clearHives(args);
  if (command == "import") {
    if (args.empty()) return usageError("import needs at least one FILE");
    std::size_t inputs = 0;
    for (const std::string& file : args) inputs += file == "-" ? 1 : 0;
    if (inputs > 1) return usageError("import reads standard input (-) once");
    return reg::importFiles(args);
  }
  if (command == "export") return exportCommand(args);
  return usageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  platform::store::shutdown();  // closes the hives, so no write-ahead log stays behind
  return status;
}
