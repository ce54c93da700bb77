/*
 * Looks up a split path below a key's copy in each hive, and adds the parts one hive lacks.
 */
#include "store/resolved_key.h"

#include "store/names.h"

namespace platform {
namespace store {

SplitPath& classesPath() {
  static auto* path = [] {
    // Never freed, so the reference stays valid even while statics are destroyed.
    auto* p = new SplitPath;
    p->split(u"Software\\Classes");
    return p;
  }();
  return *path;
}

std::int64_t walk(Hive* hive, std::int64_t from, SplitPath& path) {
  return hive->descendant(from, path);
}

ResolvedKey descend(ResolvedKey& v, SplitPath& path) {
  const Parts& parts = path.parts();
  ResolvedKey d;
  d.classes = v.classes;
  d.depth = v.depth + parts.size();
  for (int i = 0; i < 2; ++i) {
    d.copies[i].hive = v.copies[i].hive;
    // A copy without an id has nothing below it: its id stays 0, but its hive is kept for
    // makeMachineCopy.
    if (v.copies[i].hive != nullptr && v.copies[i].id != 0) {
      d.copies[i].id = walk(v.copies[i].hive, v.copies[i].id, path);
    }
  }
  return d;
}

void keepPath(const ResolvedKey& v, const Parts& parts, ResolvedKey* d) {
  if (!v.classes) return;
  d->path = v.path;
  d->path.insert(d->path.end(), parts.begin(), parts.end());
}

bool found(const ResolvedKey& v) { return v.copies[0].id != 0 || v.copies[1].id != 0; }

bool makePath(Hive* hive, std::int64_t from, const Parts& parts, std::int64_t* id) {
  *id = from;
  // For a\b\c where only a exists, a is found, then b and c are added, each under the id before
  // it.
  for (std::u16string_view part : parts) {
    std::string folded = foldedBytes(part.data(), part.size(), hive->fold());
    std::int64_t next = hive->child(*id, folded);
    if (next == 0 && !hive->addChild(*id, folded, nameBytes(part.data(), part.size()), &next)) {
      return false;
    }
    *id = next;
  }
  return true;
}

}  // namespace store
}  // namespace platform
