/*
 * Gives a hive's file and what is wrong with it; a recorded problem wins over the general "cannot
 * be opened".
 */
#include "store/store.h"

#include "store/hive.h"
#include "store/state.h"

namespace platform {

bool hiveProblem(store::HiveId hive, std::string* file, std::string* reason) {
  store::Call call;
  store::Hive* h = store::currentHive(hive);
  *file = h->path();
  *reason = h->problem();
  if (reason->empty() && h->unavailable()) *reason = "cannot be opened";
  return !reason->empty();
}

}  // namespace platform
