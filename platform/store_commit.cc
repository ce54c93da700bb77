#include "platform/store_commit.h"

#include <time.h>
#include <unistd.h>

#include "platform/registry_services.h"
#include "platform/store_redo.h"
#include "platform/store_state.h"

namespace platform {
namespace store {
namespace {

// Unique among the batches that can be pending at once.
std::int64_t batchId() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  std::int64_t ns = t.tv_sec * 1000000000LL + t.tv_nsec;
  return ((ns & 0x7FFFFFFFFFFFLL) << 16) | (getpid() & 0xFFFF);
}

// Brings the batch's part to hive unless it landed already.
bool land(Hive* hive, std::int64_t id, const std::string& log) {
  return hive->write([&] {
    if (hive->landed(id)) return kSuccess;
    return replay(*hive, log) && hive->addLanded(id) ? kSuccess : kErrorAccessDenied;
  }) == kSuccess;
}

void forget(Hive* carrier, Hive* other, std::int64_t id) {
  carrier->write([&] { return carrier->removePending(id) ? kSuccess : kErrorAccessDenied; });
  other->write([&] { return other->removeLanded(id) ? kSuccess : kErrorAccessDenied; });
}

}  // namespace

bool commitBatch(bool stopAtCommitPoint) {
  State& s = state();
  std::vector<Hive*> hives;
  hives.swap(s.batchHives);
  bool ok = !s.batchFailed;
  s.batchFailed = false;
  ++s.generation;
  for (Hive* h : hives) h->retain();
  bool paired = hives.size() == 2 && hives[0]->directory() == hives[1]->directory();
  std::int64_t id = batchId();
  std::string log;
  if (ok && paired) {
    log = hives[1]->redoLog();
    ok = hives[0]->addPending(id, hives[1]->kind(), log) && hives[1]->addLanded(id);
  }
  bool first = false;  // whether the first hive committed
  bool all = ok;
  for (std::size_t i = 0; i < hives.size(); ++i) {
    if (paired && i == 1 && stopAtCommitPoint) return first;
    bool committed = all ? hives[i]->finishBatch(true) : (hives[i]->finishBatch(false), false);
    if (i == 0) first = committed;
    all = all && committed;
  }
  if (paired && first) {
    // Past the commit point: the second hive's part lands, now or by a later replay.
    all = all || land(hives[1], id, log);
    if (all) forget(hives[0], hives[1], id);
  }
  for (Hive* h : hives) h->release();
  return all;
}

void rollbackBatch() {
  state().batchFailed = true;
  commitBatch();
}

void finishPending(Hive* hive) {
  std::vector<Hive::Pending> rows;
  hive->pending(&rows);
  for (const Hive::Pending& row : rows) {
    Hive* other = currentHive(row.hive, true);
    if (other != hive && land(other, row.id, row.log)) forget(hive, other, row.id);
  }
}

}  // namespace store
}  // namespace platform
