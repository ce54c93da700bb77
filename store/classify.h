// Telling whether a file is one of our hives, by what SQLite reads through a connection
// to it: its application id, user_version and exact schema.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace platform {
namespace store {

// Only a definite answer makes a file foreign; a transient one (a busy timeout, an I/O
// error) leaves the question open for the next call.
enum class FileClass { ours, foreign, transient };

// What a failed SQLite call (its result code) says of the file.
FileClass classOfError(int rc);

// SQLite's message for the last failure, with the system's when there was one.
std::string reasonOf(sqlite3* db);

// A connection to file with the store's flags and busy timeout; null with *why on failure.
sqlite3* openConnection(const std::string& file, int flags, std::string* why);

// Reading the file through db runs WAL recovery or a journal's rollback. *wal tells
// whether it is in WAL mode, *version its schema version (1 or 2); *why says what stops
// it from being ours.
FileClass classify(sqlite3* db, bool* wal, std::int64_t* version, std::string* why);

// The file alone, read without locks and without making a log or shared memory beside it.
FileClass classifyAlone(const std::string& file, std::string* why);

// The file through a connection that cannot write to it, its -journal or its -wal: a
// journal to roll back beside it makes it foreign, untouched.
FileClass classifyReadOnly(const std::string& file, std::string* why);

// SQLite's own files beside the hive (-wal, -shm, -journal, its sidecar files): false when one is a link or
// not a regular file; *anyLog when a log holds something, *anySidecar when any is there.
bool sidecarFilesRegular(const std::string& path, bool* anyLog, bool* anySidecar);

}  // namespace store
}  // namespace platform
