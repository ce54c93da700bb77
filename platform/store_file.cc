/*
 * Judges a hive file by its first 100 bytes and its size, using plain system calls rather than
 * SQLite. Hive::identify() closes its connection and then switches on what inspect() returns,
 * while hasOurHeader() tests bytes its caller has already read. Both require the same magic,
 * application id and schema version.
 */
#include "platform/store_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace store {
namespace {

std::uint32_t bigEndian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// A file whose size disagrees with the page count its header vouches for is a
// truncated one.
Found inspect(const std::string& path) {
  if (path.empty()) return Found::foreign;
  // O_NONBLOCK keeps a FIFO at this path from blocking the open; a symbolic link fails with ELOOP
  // and so counts as foreign.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? Found::absent : Found::foreign;
  struct stat st;
  unsigned char h[100];
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ssize_t got = regular && st.st_size > 0 ? pread(fd, h, sizeof h, 0) : 0;
  ::close(fd);
  if (!regular) return Found::foreign;
  if (st.st_size == 0) return Found::empty;
  // The 16 bytes compared include the literal's terminating zero.
  if (got != static_cast<ssize_t>(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0 ||
      bigEndian(h + 68, 4) != kApplicationId || bigEndian(h + 60, 4) != kSchemaVersion) {
    return Found::foreign;
  }
  std::uint32_t page = bigEndian(h + 16, 2);
  // Two bytes cannot hold 65536, so the format stores it as 1.
  if (page == 1) page = 65536;
  if (page < 512 || (page & (page - 1)) != 0 || st.st_size % page != 0) return Found::foreign;
  std::uint32_t pages = bigEndian(h + 28, 4);
  // The page count holds only while the change counter equals the version-valid-for number;
  // otherwise the size comparison is skipped.
  bool pagesValid = pages != 0 && bigEndian(h + 24, 4) == bigEndian(h + 92, 4);
  if (pagesValid && static_cast<std::uint64_t>(st.st_size) < std::uint64_t{pages} * page) {
    return Found::foreign;
  }
  return Found::ours;
}

bool hasOurHeader(const unsigned char* h, std::size_t size) {
  return size >= 100 && std::memcmp(h, "SQLite format 3", 16) == 0 &&
         bigEndian(h + 68, 4) == kApplicationId && bigEndian(h + 60, 4) == kSchemaVersion;
}

std::string immutableUri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char hex[] = "0123456789ABCDEF";
      uri += '%';
      // '#' is 0x23 and becomes %23.
      uri += hex[static_cast<unsigned char>(c) >> 4];
      uri += hex[c & 15];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace store
}  // namespace platform
