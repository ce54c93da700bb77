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
#include "tools/reg_switches.h"

#ifndef REGISTRY_VERSION
#error "the build defines REGISTRY_VERSION, the package's version"
#endif

namespace {

// The text is one literal made of adjacent pieces, so every line needs its own \n. fputs copies it
// as it is, without format handling, so a percent sign would need no doubling. It restates rules
// that the command functions below enforce, such as the argument counts, the switches and the
// REG_SZ default, so a change there needs one here too.
void usage(std::FILE* out) {
  std::fputs(
      "Usage: registry-store query KEY [NAME]\n"
      "       registry-store query KEY [/v NAME | /ve] [/s]\n"
      "       registry-store add KEY [NAME TYPE DATA]\n"
      "       registry-store add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
      "       registry-store delete KEY [NAME]\n"
      "       registry-store delete KEY [/v NAME | /ve | /va] [/f]\n"
      "       registry-store clear [HIVE...]\n"
      "       registry-store import FILE...\n"
      "       registry-store export [--utf16] [KEY]\n"
      "       registry-store export KEY FILE [/y]\n"
      "       registry-store --help | --version\n"
      "\n"
      "After KEY come either the tool's own words (NAME, TYPE, DATA) or reg's switches,\n"
      "in any case: an argument there that begins with / starts the switches, so a NAME\n"
      "that begins with / is given as /v NAME. /ve names the key's unnamed value, as\n"
      "NAME \"\" does. Nothing prompts: /f is accepted and changes nothing.\n"
      "\n"
      "query   Writes the value NAME of KEY, or without NAME the key's values and the\n"
      "        names of its subkeys one level down (as [KEY\\SUBKEY] lines, without their\n"
      "        values), as .reg text on standard output. /s writes the whole tree below\n"
      "        KEY with every key's values; with /v or /ve, each key that has the value.\n"
      "add     Creates KEY where missing and sets its value NAME of type TYPE to DATA,\n"
      "        replacing one of that name; /t defaults to REG_SZ, /d to empty, and /t or\n"
      "        /d without /v sets the unnamed value. TYPE and DATA:\n"
      "          REG_SZ, REG_EXPAND_SZ  text\n"
      "          REG_MULTI_SZ           text, the strings split at \\0 (\"a\\0b\")\n"
      "          REG_DWORD, REG_DWORD_BIG_ENDIAN\n"
      "                                 a decimal number from -2147483648 to 4294967295\n"
      "                                 (a negative one stored as setUInt32 stores it),\n"
      "                                 or 0x-hex\n"
      "          REG_QWORD              a number, decimal or 0x-hex\n"
      "          REG_BINARY, REG_NONE, REG_LINK, or a number for any type\n"
      "                                 hex bytes: 0a0b0c or 0a,0b,0c\n"
      "delete  Removes KEY with everything below it, or only its value NAME; /va removes\n"
      "        every value of KEY and none of its subkeys.\n"
      "clear   Empties each HIVE (HKCU or HKLM), or without HIVE the whole store; the\n"
      "        files stay, so processes that have the store open see it empty at once.\n"
      "import  Reads every FILE (- for standard input), then applies them all: each hive\n"
      "        takes all their changes in one transaction, and on any error nothing\n"
      "        changes. A FILE is \"Windows Registry Editor Version 5.00\" text in UTF-16LE\n"
      "        with BOM or UTF-8, or \"REGEDIT4\" text in UTF-8. Errors are reported as\n"
      "        FILE:LINE: reason.\n"
      "export  Writes KEY and everything below it as \"Windows Registry Editor\n"
      "        Version 5.00\" text: to standard output in UTF-8 with LF line ends,\n"
      "        or with --utf16 in UTF-16LE with BOM and CRLF line ends; to FILE, as\n"
      "        reg does, always in UTF-16LE with BOM and CRLF. An existing FILE is\n"
      "        refused unless /y is given. Without KEY: HKEY_LOCAL_MACHINE, then\n"
      "        HKEY_CURRENT_USER, to standard output.\n"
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
      "Exit status: 0 on success; 1 on a failure, a fault inside an imported file\n"
      "included; 2 on a fault in the command line (a bad KEY, TYPE or DATA included),\n"
      "reported as one line.\n",
      out);
}

bool isHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// Positional arguments only: DATA and NAME may begin with "-".
bool counted(const std::vector<std::string>& args, std::size_t least, std::size_t most) {
  return args.size() >= least && args.size() <= most;
}

// Null means that the argument was not given, which differs from a pointer to an empty string:
// that one names the key's unnamed value. The pointer refers into args, so it holds as long as the
// vector lives unchanged.
const std::string* optional(const std::vector<std::string>& args, std::size_t i) {
  return i < args.size() ? &args[i] : nullptr;
}

// reg's form: the first argument after KEY is a switch.
bool switchesFollow(const std::vector<std::string>& args) {
  // An empty second argument counts as a NAME, not as a switch. Later arguments are not looked at:
  // KEY NAME /s is taken as three positional words, which query then refuses by its count.
  return args.size() > 1 && !args[1].empty() && args[1][0] == '/';
}

// Reads the switches after KEY; false, with the usage fault reported, when they are wrong.
bool switchesOf(const char* command, const std::vector<std::string>& args,
                std::initializer_list<std::string_view> allowed, reg::Switches* out) {
  std::string problem;
  // Skips KEY at args[0]. The callers come here after switchesFollow returned true, so there are
  // at least two arguments and begin() + 1 is in range.
  if (reg::readSwitches(std::vector<std::string>(args.begin() + 1, args.end()), allowed, out, &problem)) {
    return true;
  }
  // The status that usageFault returns is dropped here; the callers return kUsageStatus themselves
  // when they get false.
  reg::usageFault(command, "", problem);
  return false;
}

int queryCommand(const std::vector<std::string>& args) {
  if (args.empty()) return reg::usageFault("query", "", "no KEY given");
  if (!switchesFollow(args)) {
    if (!counted(args, 1, 2)) return reg::usageFault("query", "", "takes KEY and at most one NAME");
    return reg::queryKey(args[0], optional(args, 1), false);
  }
  reg::Switches given;
  if (!switchesOf("query", args, {"v", "ve", "s"}, &given)) return reg::kUsageStatus;
  // The named flag decides, not whether the name is empty, because an empty name is a valid
  // request for the unnamed value. With /s alone the name goes on as null, for all values of the
  // tree.
  return reg::queryKey(args[0], given.named ? &given.name : nullptr, given.tree);
}

int addCommand(const std::vector<std::string>& args) {
  if (args.empty()) return reg::usageFault("add", "", "no KEY given");
  if (!switchesFollow(args)) {
    // Either one argument or all four, so addValue gets its last three pointers all null or all
    // set. KEY NAME REG_SZ, with DATA left out, is refused here, while the switch form lets /d be
    // missing.
    if (args.size() != 1 && args.size() != 4) return reg::usageFault("add", "", "takes KEY, or KEY NAME TYPE DATA");
    return reg::addValue(args[0], optional(args, 1), optional(args, 2), optional(args, 3));
  }
  reg::Switches given;
  if (!switchesOf("add", args, {"v", "ve", "t", "d", "f"}, &given)) return reg::kUsageStatus;
  // As reg: a type or data without a name is for the unnamed value.
  if (!given.named && !given.typed && !given.hasData) return reg::addValue(args[0], nullptr, nullptr, nullptr);
  const std::string type = given.typed ? given.type : "REG_SZ";
  // The pointers refer to locals of this function, which live until addValue has returned.
  return reg::addValue(args[0], &given.name, &type, &given.data);
}

int deleteCommand(const std::vector<std::string>& args) {
  if (args.empty()) return reg::usageFault("delete", "", "no KEY given");
  if (!switchesFollow(args)) {
    if (!counted(args, 1, 2)) return reg::usageFault("delete", "", "takes KEY and at most one NAME");
    return reg::deleteEntry(args[0], optional(args, 1), false);
  }
  reg::Switches given;
  if (!switchesOf("delete", args, {"v", "ve", "va", "f"}, &given)) return reg::kUsageStatus;
  // A null name without /va means the whole key, so KEY /f does the same as a bare KEY and removes
  // everything below it. An empty NAME is not null and stands for the unnamed value.
  return reg::deleteEntry(args[0], given.named ? &given.name : nullptr, given.allValues);
}

int importCommand(const std::vector<std::string>& args) {
  if (args.empty()) return reg::usageFault("import", "", "needs at least one FILE");
  std::size_t inputs = 0;
  for (const std::string& file : args) inputs += file == "-" ? 1 : 0;
  // Standard input can be read to its end just once, so a second - would find nothing left. This
  // is checked before importFiles starts: a.reg - - counts two and is refused.
  if (inputs > 1) return reg::usageFault("import", "", "reads standard input (-) once");
  return reg::importFiles(args);
}

int exportCommand(const std::vector<std::string>& args) {
  bool utf16 = false;
  bool replace = false;
  std::vector<const std::string*> positional;
  // Options may stand before, between or after KEY and FILE, so this command does not use
  // switchesFollow. A FILE may also be an absolute path such as /tmp/out.reg, which must not be
  // taken for the start of switches; /y is the one slash word tested for.
  for (const std::string& arg : args) {
    if (arg == "--utf16") {
      utf16 = true;
    } else if (reg::isSwitch(arg, {"y"})) {
      replace = true;
    } else if (arg[0] == '-' && arg != "-") {
      return reg::usageFault("export", "", "unknown option " + arg);
    } else if (positional.size() == 2) {
      return reg::usageFault("export", "", "takes at most KEY and FILE");
    } else {
      // Stores the address of the element in args, not of a copy, because the loop variable is a
      // reference.
      positional.push_back(&arg);
    }
  }
  const std::string* key = positional.empty() ? nullptr : positional[0];
  const std::string* file = positional.size() < 2 ? nullptr : positional[1];
  // Without FILE the output goes to standard output, where there is nothing to replace.
  if (replace && file == nullptr) return reg::usageFault("export", "", "/y is for a FILE to replace");
  if (file != nullptr && file->empty()) return reg::usageFault("export", "", "the FILE name is empty");
  return reg::exportKeys(key, utf16, file, replace);
}

int run(int argc, char** argv) {
  if (argc < 2) return reg::usageFault("", "", "no command given");
  const std::string command = argv[1];
  // Relies on the argc check above: with argc 1 the start of this range would lie beyond its end.
  // The command itself is left out, so args[0] is KEY or the first FILE or HIVE.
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
  // Command names are compared exactly, case included, so Query ends up as an unknown command
  // below.
  if (command == "query") return queryCommand(args);
  if (command == "add") return addCommand(args);
  if (command == "delete") return deleteCommand(args);
  if (command == "clear") return reg::clearHives(args);
  if (command == "import") return importCommand(args);
  if (command == "export") return exportCommand(args);
  return reg::usageFault("", "", "unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  // run hands back a status instead of exiting, so that success and failure alike reach the
  // shutdown below. A call to exit inside a command would skip it.
  const int status = run(argc, argv);
  platform::store::shutdown();  // closes the hives, so no write-ahead log stays behind
  return status;
}
