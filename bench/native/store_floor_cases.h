// The JavaScript-level cases as the store runs them in SQLite, statement for
// statement, on the store's own hive files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/native/store_floor_hive.h"

namespace bench {

struct FloorCase {
  std::string id;
  // Runs one call; i names the call, for cases that write a new value each time.
  // False when the data is not as seeded.
  std::function<bool(std::uint64_t i)> call;
};

class Floor {
 public:
  Floor(const std::string& store, bool traced);
  bool ok() const { return user_.ok() && machine_.ok(); }

  // With traced set, "new value" cases write the name the statement trace uses.
  std::vector<FloorCase> cases(bool traced);

 private:
  bool readValue(FloorHive& hive, const std::vector<std::string>& path, const std::string& name);
  bool unrootedMiss();
  bool write(const std::vector<std::string>& path, const std::string& name, std::uint32_t type,
             const std::string& data);
  bool list(const std::vector<std::string>& path, std::size_t expected);

  FloorHive user_;
  FloorHive machine_;
  std::vector<std::int64_t> ids_;  // kept, as a key handle keeps its listing
};

}  // namespace bench
