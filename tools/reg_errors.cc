/*
 * Puts failures into words on stderr and gives back the exit status, so that a command can end
 * with "return fail(...)". The reasons the store records for its hives are gathered in one place,
 * problems(), which serves both the description of a failed call and the readability check. Such a
 * reason says more than an error code, so the code is put into words only when there is none.
 */
#include "tools/reg_errors.h"

#include <cstdio>
#include <vector>

#include "store/store.h"

namespace reg {

namespace {

using platform::store::HiveId;

// HKEY_CLASSES_ROOT reads both hives.
std::vector<HiveId> hivesOf(platform::Key root) {
  if (root == platform::kCurrentUser) return {HiveId::user};
  if (root == platform::kLocalMachine) return {HiveId::machine};
  return {HiveId::user, HiveId::machine};
}

// "FILE: reason" for each hive of root that has a reason.
std::vector<std::string> problems(platform::Key root) {
  std::vector<std::string> out;
  for (HiveId hive : hivesOf(root)) {
    std::string file, reason;
    if (platform::hiveProblem(hive, &file, &reason)) {
      out.push_back(file.empty() ? reason : file + ": " + reason);
    }
  }
  return out;
}

}  // namespace

std::string describeError(std::int32_t code) {
  const char* text = "";
  switch (code) {
    case platform::kErrorFileNotFound: text = " (not found)"; break;
    case platform::kErrorAccessDenied: text = " (access denied)"; break;
    case platform::kErrorInvalidHandle: text = " (invalid handle)"; break;
    case platform::kErrorInvalidParameter: text = " (invalid parameter)"; break;
    case platform::kErrorBadPathname: text = " (bad path name)"; break;
    case platform::kErrorMoreData: text = " (more data)"; break;
    default: break;
  }
  // A code without a case above leaves text empty and is shown as its number alone.
  return "error " + std::to_string(code) + text;
}

std::string describeFailure(platform::Key root, std::int32_t code) {
  std::string text;
  // Two hives with a reason give "FILE1: reason1; FILE2: reason2".
  for (const std::string& problem : problems(root)) text += (text.empty() ? "" : "; ") + problem;
  return text.empty() ? describeError(code) : text;
}

// The access-denied code is only the fallback for when neither hive has a reason; the commit
// itself supplies no code.
std::string describeCommitFailure() {
  // Both hives' reasons: the classes root reads both.
  return describeFailure(platform::kClassesRoot, platform::kErrorAccessDenied);
}

namespace {

void writeLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

void report(const std::string& message) { writeLine("registry-store: " + message); }

int fail(const char* command, const std::string& subject, const std::string& reason) {
  report(std::string(command) + ": " + subject + ": " + reason);
  return 1;
}

void reportAt(const std::string& file, std::size_t line, const std::string& reason) {
  writeLine(file + ":" + std::to_string(line) + ": " + reason);
}

int usageFault(const char* command, const std::string& subject, const std::string& reason) {
  std::string line = "registry-store: ";
  // command may be empty but not null, as its first character is read.
  if (command[0] != '\0') line += std::string(command) + ": ";
  if (!subject.empty()) line += subject + ": ";
  // One line: the whole help would bury the problem.
  writeLine(line + reason + " (see registry-store --help)");
  return kUsageStatus;
}

// Reports each time it is called, so a check repeated after the work prints a lasting problem
// again.
bool storeReadable(platform::Key root, const char* command) {
  const std::vector<std::string> found = problems(root);
  for (const std::string& problem : found) report(std::string(command) + ": " + problem);
  return found.empty();
}

}  // namespace reg
