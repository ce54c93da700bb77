// Fills a store with KEYS leaf keys for the scale cases, through the store's own
// services in batched transactions:
//   HKCU\Software\Scale\G<group>\K<n>, a thousand to a group, each with InstallDir.
//   seed_store KEYS      (the store is $REGISTRY_STORE)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "operations/open_key.h"
#include "platform/registry_services.h"
#include "store/store.h"

namespace platform::store {
// The store's clean exit; declared here so the benchmark depends on no other store header.
void shutdown();
}  // namespace platform::store

namespace {

using namespace platform;

constexpr std::uint64_t kKeysPerBatch = 50000;
const std::u16string kText = u"C:\\Program Files\\Example\\Tool";

std::u16string numbered(const char* prefix, std::uint64_t n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%04llu", prefix, static_cast<unsigned long long>(n));
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

bool seedKey(std::uint64_t index) {
  const std::u16string path =
      u"Software\\Scale\\" + numbered("G", index / 1000) + u"\\" + numbered("K", index % 1000);
  OpenKey key;
  if (RegCreateKeyExW(kCurrentUser, path.c_str(), kOptionNonVolatile, kKeySetValue, key.out()) !=
      kSuccess)
    return false;
  const auto bytes = static_cast<std::uint32_t>((kText.size() + 1) * sizeof(char16_t));
  return RegSetValueExW(key.get(), u"InstallDir", kRegSz,
                        reinterpret_cast<const std::uint8_t*>(kText.c_str()), bytes) == kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_store KEYS\n");
    return 2;
  }
  const std::uint64_t keys = std::strtoull(argv[1], nullptr, 10);
  for (std::uint64_t start = 0; start < keys; start += kKeysPerBatch) {
    StoreBatch batch;
    for (std::uint64_t i = start; i < keys && i < start + kKeysPerBatch; ++i) {
      if (!seedKey(i)) {
        std::fprintf(stderr, "seed_store: key %llu failed\n", static_cast<unsigned long long>(i));
        return 1;
      }
    }
    if (!batch.commit()) {
      std::fprintf(stderr, "seed_store: commit failed\n");
      return 1;
    }
  }
  // Closing checkpoints the log into the hive, so readers start from a settled file,
  // as they would on a machine whose store was written long ago.
  platform::store::shutdown();
  return 0;
}
