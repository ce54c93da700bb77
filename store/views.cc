/*
 * Turns key paths into ids one part at a time, in one hive or on both sides of a view, with id 0
 * standing for a missing key.
 */
#include "store/views.h"

#include "store/names.h"

namespace platform {
namespace store {

const Parts& classesPath() {
  // Never destroyed, so it stays usable while exit handlers run.
  static const auto* path = new Parts{u"Software", u"Classes"};
  return *path;
}

std::int64_t walk(Hive* hive, std::int64_t from, const Parts& parts) {
  std::int64_t id = from;
  for (std::u16string_view part : parts) {
    // Also covers a from of 0: nothing is looked up below a missing key.
    if (id == 0) break;
    id = hive->child(id, part);
  }
  return id;
}

View descend(View& v, const Parts& parts) {
  View d;
  d.classes = v.classes;
  // Counted even when the key is missing: depth 1 and two parts give 3.
  d.depth = v.depth + parts.size();
  if (v.classes) {  // only a classes view may need its path again, to make its machine copy
    d.path = v.path;
    d.path.insert(d.path.end(), parts.begin(), parts.end());
  }
  for (int i = 0; i < 2; ++i) {
    d.sides[i].hive = v.sides[i].hive;
    if (v.sides[i].hive != nullptr && v.sides[i].id != 0) {
      d.sides[i].id = walk(v.sides[i].hive, v.sides[i].id, parts);
    }
  }
  return d;
}

bool found(const View& v) { return v.sides[0].id != 0 || v.sides[1].id != 0; }

bool makePath(Hive* hive, std::int64_t from, const Parts& parts, std::int64_t* id) {
  *id = from;
  for (std::u16string_view part : parts) {
    std::string fold = foldBlob(part.data(), part.size());
    std::int64_t next = hive->child(*id, fold);
    // On failure *id stays at the last key reached, and parts already added are not removed here.
    if (next == 0 && !hive->addChild(*id, fold, nameBlob(part.data(), part.size()), &next)) {
      return false;
    }
    *id = next;
  }
  return true;
}

}  // namespace store
}  // namespace platform
