/*
 * Nested batches share one depth count, and only the last to end commits or rolls back; one
 * destroyed without commit() fails them all.
 */
#include "store/store.h"

#include "store/hive.h"
#include "store/state.h"

namespace platform {

namespace store {

bool commitBatch() {
  State& s = state();
  bool ok = !s.batchFailed;
  // finishBatch() stands before && so that it runs for each hive, and a failure in one is passed
  // to those after it.
  for (Hive* h : s.batchHives) ok = h->finishBatch(ok) && ok;
  s.batchHives.clear();
  s.batchFailed = false;
  return ok;
}

void rollbackBatch() {
  state().batchFailed = true;
  commitBatch();
}

}  // namespace store

StoreBatch::StoreBatch() {
  store::Call call;
  ++store::state().batchDepth;
}

StoreBatch::~StoreBatch() {
  store::Call call;
  store::State& s = store::state();
  if (done_ || s.batchDepth == 0) return;
  s.batchFailed = true;
  if (--s.batchDepth == 0) store::rollbackBatch();
}

bool StoreBatch::commit() {
  store::Call call;
  store::State& s = store::state();
  if (done_ || s.batchDepth == 0) return false;
  done_ = true;
  if (--s.batchDepth > 0) return !s.batchFailed;
  return store::commitBatch();
}

}  // namespace platform
