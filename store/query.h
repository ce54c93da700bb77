// Stepping one of a hive's prepared statements, reset however the caller's scope ends.
#pragma once

#include <cstdint>
#include <sqlite3.h>
#include <string>

namespace platform {
namespace store {

// Binds and steps a prepared statement, resetting it when it goes out of scope. A null
// statement (the hive has none) steps to SQLITE_MISUSE and so finds nothing.
class Query {
 public:
  explicit Query(sqlite3_stmt* s) : s_(s) {}
  ~Query() {
    if (s_ != nullptr) sqlite3_reset(s_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& bind(int i, std::int64_t v) {
    if (s_ != nullptr) sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Query& bind(int i, const void* p, std::size_t n) {
    if (s_ != nullptr) sqlite3_bind_blob64(s_, i, n != 0 ? p : "", n, SQLITE_STATIC);
    return *this;
  }
  Query& bind(int i, const std::string& blob) { return bind(i, blob.data(), blob.size()); }
  int step() { return s_ != nullptr ? sqlite3_step(s_) : SQLITE_MISUSE; }
  std::int64_t integer(int c) const { return sqlite3_column_int64(s_, c); }
  bool isNull(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
  // A blob column's bytes, valid until the next step or reset; never null.
  const std::uint8_t* bytes(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    return p != nullptr ? static_cast<const std::uint8_t*>(p) : reinterpret_cast<const std::uint8_t*>("");
  }
  std::size_t size(int c) const { return static_cast<std::size_t>(sqlite3_column_bytes(s_, c)); }
  std::string blob(int c) const {
    return std::string(reinterpret_cast<const char*>(bytes(c)), size(c));
  }

 private:
  sqlite3_stmt* s_;
};

}  // namespace store
}  // namespace platform
