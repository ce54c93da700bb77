// Telling our hive files from everything else by the file alone, before SQLite
// touches it, so that a foreign or damaged file is never written.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
namespace store {

// 'RgSt': tells our hives from other SQLite files. The schema version is user_version.
constexpr std::uint32_t kApplicationId = 0x52675374;
constexpr std::uint32_t kSchemaVersion = 1;

enum class Found { absent, empty, foreign, ours };

// A regular file (never followed through a symbolic link) with SQLite's header, our
// application id and schema version, and a size that agrees with its page count.
Found inspect(const std::string& path);

// Only the header, SQLite's with our application id and schema version, in the first
// bytes of a file already open.
bool hasOurHeader(const unsigned char* header, std::size_t size);

// A URI that opens the file read-only without locks or a shared-memory file, for a
// hive in a directory that cannot be written.
std::string immutableUri(const std::string& path);

}  // namespace store
}  // namespace platform
