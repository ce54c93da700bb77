#include "store/wal_index.h"

#include <cstring>
#include <sqlite3.h>

namespace platform {
namespace store {

// In native byte order like the rest of the header.
std::uint32_t changeCount(const unsigned char* header) {
  std::uint32_t count;
  std::memcpy(&count, header + 8, sizeof count);
  return count;
}

// SQLite's readers take the header as valid when both copies agree and it is
// initialised; anything else means the normal read transaction.
bool WalIndex::read(sqlite3* db, unsigned char* header) {
  if (region_ == nullptr) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return false;
    }
    void volatile* mapped = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32768, 0, &mapped) != SQLITE_OK || mapped == nullptr) return false;
    region_ = static_cast<const volatile unsigned char*>(mapped);
  }
  // In words (the region is page-aligned): byte by byte, the check took four times as long.
  constexpr std::size_t kWords = kLogIndexHeader / sizeof(std::uint64_t);
  const auto* words = reinterpret_cast<const volatile std::uint64_t*>(region_);
  std::uint64_t first[kWords], second[kWords];
  for (std::size_t i = 0; i < kWords; ++i) first[i] = words[i];
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  for (std::size_t i = 0; i < kWords; ++i) second[i] = words[kWords + i];
  std::memcpy(header, first, kLogIndexHeader);
  return header[12] != 0 && std::memcmp(first, second, kLogIndexHeader) == 0;
}

}  // namespace store
}  // namespace platform
