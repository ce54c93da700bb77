/*
 * Compares names unit by unit; lengths must match, as the fold maps one unit to one.
 */
#include "text/fold.h"

namespace text {

bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && foldUnit(a[i]) != foldUnit(b[i])) return false;
  }
  return true;
}

}  // namespace text
