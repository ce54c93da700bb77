// Reading SQLite's WAL-index header straight from the connection's shared memory, so
// that telling whether anything was committed to a hive costs no system call.
#pragma once

#include <cstddef>
#include <cstdint>

struct sqlite3;

namespace platform {
namespace store {

// The size of one of the two copies of the header SQLite keeps.
constexpr std::size_t kLogIndexHeader = 48;

class WalIndex {
 public:
  // Copies the header into header (kLogIndexHeader bytes). False when the connection has
  // no shared memory to map, or the header is not valid as SQLite's readers take it.
  bool read(sqlite3* db, unsigned char* header);
  // Forgets the mapping, which goes with the connection.
  void reset() { region_ = nullptr; }

 private:
  const volatile unsigned char* region_ = nullptr;
};

// The header's change counter, which SQLite bumps on every header it writes.
std::uint32_t changeCount(const unsigned char* header);

}  // namespace store
}  // namespace platform
