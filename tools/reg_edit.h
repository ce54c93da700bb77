// registry-store add, delete and clear: one change each, from the command line.
#pragma once

#include <string>
#include <vector>

namespace reg {

// Creates key when missing and, with a name, sets that value (an empty name is the
// key's unnamed value). Returns the exit status (0, 1, or 2 for a fault in the arguments).
int addValue(const std::string& key, const std::string* name, const std::string* type,
             const std::string* data);

// Removes key with everything below it or, with a name, that one value, or with
// allValues every value of key and none of its subkeys.
int deleteEntry(const std::string& key, const std::string* name, bool allValues);

// Empties the given hives (HKCU or HKLM, by any of their names), or both when none is
// given: each in one transaction.
int clearHives(const std::vector<std::string>& hives);

}  // namespace reg
