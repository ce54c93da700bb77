// One hive file opened the way the store opens it, with the store's statements kept
// prepared, and nothing else: the floor under the store's own cost.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

// The statements the store runs for the benchmark's cases, in the store's own words.
enum class Sql {
  begin,
  dataVersion,
  beginWrite,
  commit,
  child,
  exists,
  countChildren,
  countValues,
  valueEntries,
  value,
  valueById,
  setValue,
  count
};

class FloorHive {
 public:
  static constexpr std::int64_t kRootId = 1;

  // Fails (ok() false) when the file is missing: the floor never makes a store.
  FloorHive(const std::string& path, bool traced);
  ~FloorHive();
  FloorHive(const FloorHive&) = delete;
  FloorHive& operator=(const FloorHive&) = delete;

  bool ok() const { return db_ != nullptr; }
  sqlite3_stmt* get(Sql s) const { return statements_[static_cast<int>(s)]; }

  // A statement without results.
  bool run(Sql s);
  // A read transaction as the store begins one: its first statement reads the data
  // version, and the child lookups kept from earlier ones hold while it is unchanged.
  void beginRead();
  void commit();
  // The id of the child whose folded name is fold, 0 when there is none; kept as the
  // store keeps it.
  std::int64_t child(std::int64_t parent, const std::string& fold);

 private:
  sqlite3* db_ = nullptr;
  bool reading_ = false;
  std::int64_t dataVersion_ = -1;
  std::unordered_map<std::string, std::int64_t> children_;
  std::string childKey_;
  sqlite3_stmt* statements_[static_cast<int>(Sql::count)] = {};
};

// Binds and steps one kept statement, resetting it when it goes out of scope.
class Step {
 public:
  explicit Step(sqlite3_stmt* s) : s_(s) {}
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  Step& bind(int i, std::int64_t v);
  Step& bind(int i, const std::string& blob);
  Step& bind(int i, const void* data, std::size_t size);
  bool row();
  bool done();
  std::int64_t integer(int column) const;
  // Reads a blob column as the store does, without keeping it.
  std::size_t blobBytes(int column) const;

 private:
  sqlite3_stmt* s_;
};

// Names as the store keeps them: UTF-16 big-endian, folded to upper case. The cases'
// names are ASCII, so folding is only a-z.
std::string nameBlob(const std::string& ascii);
std::string foldBlob(const std::string& ascii);

}  // namespace bench
