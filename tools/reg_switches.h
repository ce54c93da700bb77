// reg's switches after KEY (/v NAME, /ve, /va, /s, /t TYPE, /d DATA, /f, /y), in any
// case, as registry-store takes them beside its own positional words.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

struct Switches {
  bool named = false;  // /v NAME, or /ve with name ""
  std::string name;
  bool allValues = false;  // /va
  bool tree = false;       // /s
  bool typed = false;      // /t TYPE
  std::string type;
  bool hasData = false;  // /d DATA
  std::string data;
  bool force = false;    // /f: nothing ever prompts, so it changes nothing
  bool replace = false;  // /y
};

// Whether argument is one of the switches named in allowed ("v", "ve", ...), in any case.
bool isSwitch(const std::string& argument, std::initializer_list<std::string_view> allowed);

// Reads every argument as a switch of allowed, /v, /t and /d each with the argument
// after it as its value, taken as it is. False, with *problem, for an argument that is
// not one of them, a switch given twice or without its value, or /v, /ve and /va
// together.
bool readSwitches(const std::vector<std::string>& arguments, std::initializer_list<std::string_view> allowed,
                  Switches* out, std::string* problem);

}  // namespace reg
