// Registry error codes in words, for the tool's messages.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_services.h"

namespace reg {

inline std::string describeError(std::int32_t code) {
  const char* text = "";
  switch (code) {
    case platform::kErrorFileNotFound: text = " (not found)"; break;
    case platform::kErrorAccessDenied: text = " (access denied)"; break;
    case platform::kErrorInvalidHandle: text = " (invalid handle)"; break;
    case platform::kErrorInvalidParameter: text = " (invalid parameter)"; break;
    case platform::kErrorBadPathname: text = " (bad path name)"; break;
    case platform::kErrorMoreData: text = " (more data)"; break;
    default: break;
  }
  return "error " + std::to_string(code) + text;
}

}  // namespace reg
