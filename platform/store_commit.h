// Committing a batch, and finishing a batch whose commit was cut short.
//
// A batch that wrote both hives of a store commits them through a commit point: the
// hive that commits first carries, in the same transaction, the redo log of the other
// hive's part; the other hive's transaction carries a mark that it landed. Once the
// first commit is done the batch is durable: should the second be lost (the process
// killed between the two), the next process to open the store replays the log there.
// While the batch's process lives it holds the second hive's write lock, so nobody
// replays a log whose own commit is still coming.
#pragma once

#include "platform/store_hive.h"

namespace platform {
namespace store {

// Commits every hive the batch joined and leaves the batch; false, with everything
// rolled back, when a write in the batch failed or a hive cannot commit. For tests,
// stopAtCommitPoint returns right after the first of two hives committed, leaving the
// second one's transaction open as a process killed there would.
bool commitBatch(bool stopAtCommitPoint = false);
void rollbackBatch();

// Replays what hive carries for the other hive of its store and was not landed there.
void finishPending(Hive* hive);

}  // namespace store
}  // namespace platform
