#include "store/store.h"

#include "store/state.h"

namespace platform {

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
