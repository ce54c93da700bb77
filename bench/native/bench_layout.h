// Where the JavaScript-level cases find their data (bench/cases.js lays it out the
// same way), for the programs that run those cases without the add-on.
#pragma once

namespace bench {

// Below HKEY_CURRENT_USER.
constexpr const char16_t* kToolKey = u"Software\\RegistryBench\\Tool";
constexpr const char16_t* kWritesKey = u"Software\\RegistryBench\\Writes";
constexpr const char16_t* kNewStringsKey = u"Software\\RegistryBench\\NewStrings";
constexpr const char16_t* kNewDwordsKey = u"Software\\RegistryBench\\NewDwords";
constexpr const char16_t* kMissingKey = u"Software\\RegistryBench\\Missing\\Tool";
constexpr const char* kListKeyPrefix = "Software\\RegistryBench\\List";
constexpr int kListSizes[] = {10, 1000, 10000};

constexpr const char16_t* kText = u"C:\\Program Files\\Example\\Tool";

}  // namespace bench
