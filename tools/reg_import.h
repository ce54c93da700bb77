// registry-store import: parses every file first, then applies them all in one batch.
#pragma once

#include <string>
#include <vector>

namespace reg {

// Returns the exit status: 0 when everything was committed, 1 when nothing changed because a
// file could not be read, parsed or applied (reported on stderr as FILE:LINE: reason).
int importFiles(const std::vector<std::string>& files);

}  // namespace reg
