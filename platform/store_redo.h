// The redo log of a batch's part in one hive, carried by the other hive of the store
// so that the part can be replayed should its own commit be lost (store_commit.h).
// One letter per row operation, then its fields: integers as 8 bytes little-endian,
// blobs as their length and bytes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
namespace store {

class Hive;

namespace redo {
void addKey(std::string* log, std::int64_t id, std::int64_t parent, const std::string& fold,
            const std::string& name);
void setValue(std::string* log, std::int64_t key, const std::string& fold, const std::string& name,
              std::uint32_t type, const std::uint8_t* data, std::uint32_t size);
void deleteValue(std::string* log, std::int64_t key, const std::string& fold);
void deleteTree(std::string* log, std::int64_t key, bool keepKey);
}  // namespace redo

// Replays a log into hive, inside hive.write(). Keys the log made get new ids there;
// keys that were there before keep theirs, as the hive's part never committed.
bool replay(Hive& hive, const std::string& log);

}  // namespace store
}  // namespace platform
