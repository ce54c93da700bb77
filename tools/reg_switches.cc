/*
 * Turns the arguments after the key into a Switches record, in one pass from left to right.
 * switchName maps an argument to its spelling in the allowed list, and readSwitches uses that
 * spelling for the duplicate check and for choosing the field. Fields are only set, not cleared,
 * so out must arrive with its defaults, and after a false return it may hold the switches read
 * before the problem.
 */
#include "tools/reg_switches.h"

#include "tools/reg_text.h"

namespace reg {

namespace {

std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The switch's name without its "/", or empty when argument is not one of allowed.
std::string_view switchName(const std::string& argument, std::initializer_list<std::string_view> allowed) {
  if (argument.size() < 2 || argument[0] != '/') return {};
  const std::u16string given = ascii(std::string_view(argument).substr(1));
  for (std::string_view name : allowed) {
    // Returning the list's spelling rather than the argument's lets the plain == tests in
    // readSwitches hold for "/V" as well as "/v".
    if (sameIgnoringAsciiCase(given, ascii(name))) return name;
  }
  return {};
}

// Built by appending: GCC 12 at -O3 misreads "/" + std::string as overlapping copies.
std::string switchProblem(std::string_view name, const char* problem) {
  std::string text(1, '/');
  text += name;
  text += problem;
  return text;
}

}  // namespace

bool isSwitch(const std::string& argument, std::initializer_list<std::string_view> allowed) {
  return !switchName(argument, allowed).empty();
}

bool readSwitches(const std::vector<std::string>& arguments, std::initializer_list<std::string_view> allowed,
                  Switches* out, std::string* problem) {
  std::vector<std::string_view> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::string_view name = switchName(argument, allowed);
    if (name.empty()) {
      *problem = argument[0] == '/' ? "unknown switch " + argument
                                    : "unexpected argument \"" + argument + "\" among switches";
      return false;
    }
    for (std::string_view earlier : seen) {
      if (earlier == name) {
        *problem = switchProblem(name, " given twice");
        return false;
      }
    }
    seen.push_back(name);
    const bool takesValue = name == "v" || name == "t" || name == "d";
    if (takesValue && i + 1 == arguments.size()) {
      *problem = switchProblem(name, " needs a value");
      return false;
    }
    // The value is consumed without being looked at, so "/d /f" stores "/f" as data and does not
    // set force; for the other switches it is empty, which gives /ve its empty name.
    const std::string value = takesValue ? arguments[++i] : std::string();
    if (name == "v" || name == "ve") {
      if (out->named || out->allValues) {
        *problem = "give one of /v NAME, /ve and /va";
        return false;
      }
      out->named = true;
      out->name = value;
    } else if (name == "va") {
      // allValues needs no test here, because a second /va was already refused as a duplicate.
      if (out->named) {
        *problem = "give one of /v NAME, /ve and /va";
        return false;
      }
      out->allValues = true;
    } else if (name == "s") {
      out->tree = true;
    } else if (name == "t") {
      out->typed = true;
      out->type = value;
    } else if (name == "d") {
      out->hasData = true;
      out->data = value;
    } else if (name == "f") {
      out->force = true;
    } else if (name == "y") {
      out->replace = true;
    }
  }
  return true;
}

}  // namespace reg
