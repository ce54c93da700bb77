// Registry error codes and the store's reasons in words, for the tool's messages.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_services.h"

namespace reg {

std::string describeError(std::int32_t code);

// Why a call on a key under root failed with code: the file and reason of each hive of
// root that has one, else the code in words.
std::string describeFailure(platform::Key root, std::int32_t code);

// Why a batch did not commit: the file and reason of each hive that has one.
std::string describeCommitFailure();

// Every message of the tool goes through these, to stderr.

// "registry-store: MESSAGE".
void report(const std::string& message);

// "registry-store: COMMAND: SUBJECT: reason"; returns the exit status 1.
int fail(const char* command, const std::string& subject, const std::string& reason);

// A .reg file's error at its line, "FILE:LINE: reason", as compilers report one.
void reportAt(const std::string& file, std::size_t line, const std::string& reason);

// Reports, as "registry-store: COMMAND: FILE: reason", each hive of root that the store
// cannot read (a missing one reads as empty); true when there is none.
bool storeReadable(platform::Key root, const char* command);

// The exit status of a fault in the command line.
constexpr int kUsageStatus = 2;

// Reports a fault in the command line as one line, "registry-store: COMMAND: SUBJECT:
// reason", with a pointer to the help; returns kUsageStatus. An empty command or subject
// is left out.
int usageFault(const char* command, const std::string& subject, const std::string& reason);

}  // namespace reg
