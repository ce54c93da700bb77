// One hive file: its SQLite connection, the check that the file is a store of ours,
// the schema, the kept statements and the transactions.
//
// A hive is readable only when its file is a store of ours; otherwise (no file yet, an
// empty file, a foreign or damaged file) it reads as a root key with nothing in it, and
// only a missing or empty file can be made into a store by a write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/store_location.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {
namespace store {

class Hive {
 public:
  static constexpr std::int64_t kRootId = 1;

  Hive(std::string directory, HiveId kind);
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  // Reference counting: the connection cache, open keys and a batch hold hives.
  void retain() { ++refs_; }
  void release();
  // In a forked child: drops the hive, whatever holds it. A connection without a write
  // transaction is closed without a checkpoint, so that SQLite's per-process lock
  // bookkeeping for the file is not shared with new connections; one with a write
  // transaction (a batch of the parent) is left untouched, as closing it would roll
  // back the parent's uncommitted frames in the shared WAL index, and its file is
  // not used in the child at all.
  void dropAfterFork();

  // Looks at the file again when no transaction is open, reopening it when it changed
  // (deleted, replaced, or made into something else). An open store is looked at at most
  // every few milliseconds unless now is set, which writes ask for, so that a write
  // never goes to a file that is no longer there.
  void refresh(bool now);

  // Read snapshots: the first reader begins a read transaction, the last ends it.
  // Open keys and the service call in progress are the readers, so they share one
  // snapshot. A write of this process ends it: the readers see the write and go on
  // in a new snapshot.
  void beginRead();
  void endRead();

  // Runs op inside a write transaction, committed before this returns, or inside the
  // batch's transaction while a batch is alive. Makes the store on the first write.
  // op returns a Windows code; a failed statement makes the whole op ERROR_ACCESS_DENIED
  // and rolls it back.
  std::int32_t write(const std::function<std::int32_t()>& op);

  // A batch's transaction on this hive (store_commit.cc). While a batch writes a
  // hive, the hive logs the rows it changes, so that another hive can carry the log
  // and replay it should this hive's commit be lost.
  bool inBatch() const { return transaction_ == Transaction::batch; }
  const std::string& redoLog() const { return redo_; }
  // Commits (or rolls back) the batch transaction and leaves the batch; false when
  // the commit failed and everything was rolled back.
  bool finishBatch(bool commit);
  HiveId kind() const { return kind_; }
  const std::string& directory() const { return directory_; }

  // The markers of a batch that spans two hives, inside write().
  struct Pending {
    std::int64_t id;
    HiveId hive;
    std::string log;
  };
  bool addPending(std::int64_t id, HiveId hive, const std::string& log);
  bool removePending(std::int64_t id);
  void pending(std::vector<Pending>* out);
  bool addLanded(std::int64_t id);
  bool removeLanded(std::int64_t id);
  bool landed(std::int64_t id);
  // Set when the store was opened with pending markers; cleared by taking it.
  bool takeRecovery() {
    bool r = recover_;
    recover_ = false;
    return r;
  }

  // The tree, inside a read or write transaction. Names are blobs (store_names.h).
  // Lookups in a hive that is not readable find nothing below the root.
  struct Entry {
    std::int64_t id;
    std::string fold;
  };
  // A value as its statement hands it over: the bytes are valid only inside the
  // function they are handed to.
  struct ValueBytes {
    const std::uint8_t* name;
    std::size_t nameSize;
    std::uint32_t type;
    const std::uint8_t* data;
    std::size_t size;
  };
  // A function borrowed for the one call it is passed to: unlike std::function it
  // never allocates, whatever the function captures.
  class ValueUse {
   public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ValueUse>>>
    ValueUse(const F& f)  // NOLINT: implicit, so that a lambda can be passed as it is
        : function_(&f), call_([](const void* g, const ValueBytes& v) { (*static_cast<const F*>(g))(v); }) {}
    void operator()(const ValueBytes& v) const { call_(function_, v); }

   private:
    const void* function_;
    void (*call_)(const void*, const ValueBytes&);
  };
  std::int64_t child(std::int64_t parent, std::u16string_view name);
  std::int64_t child(std::int64_t parent, const std::string& fold);
  bool exists(std::int64_t key);
  void children(std::int64_t parent, std::vector<std::string>* folds,
                std::vector<std::string>* names);
  // Folds are read only when asked for: only merged views compare them.
  void valueEntries(std::int64_t key, std::vector<Entry>* out, bool withFolds);
  // Each calls use with the value when there is one.
  bool value(std::int64_t key, std::u16string_view name, const ValueUse& use);
  bool valueById(std::int64_t id, const ValueUse& use);
  std::uint32_t countChildren(std::int64_t key);
  std::uint32_t countValues(std::int64_t key);

  // Only inside write(); each returns false when its statement failed.
  bool addChild(std::int64_t parent, const std::string& fold, const std::string& name,
                std::int64_t* id);
  bool setValue(std::int64_t key, const std::string& fold, const std::string& name,
                std::uint32_t type, const std::uint8_t* data, std::uint32_t size);
  bool deleteValue(std::int64_t key, const std::string& fold, bool* deleted);
  bool deleteTree(std::int64_t key, bool keepKey);

  enum Statement : int;

 private:
  enum class Status { absent, empty, unusable, ready };
  enum class Transaction { none, read, write, batch };

  ~Hive();
  bool headerStillOurs();
  void identify();
  static int checkpointed(void* hive, sqlite3* db, const char* name, int pages);
  bool openOurs();
  bool initialise();
  void close();
  bool makeWritable();
  bool run(Statement s);
  void resumeReading();
  void startRead();
  void forgetChildren();
  std::int64_t keptChild(std::int64_t parent);
  sqlite3_stmt* statement(Statement s) const;
  bool failed(int rc);

  std::string directory_;
  HiveId kind_;
  std::string path_;
  std::string redo_;
  bool recover_ = false;
  int refs_ = 1;
  int readers_ = 0;
  Status status_ = Status::absent;
  Transaction transaction_ = Transaction::none;
  bool readOnly_ = false;
  bool opFailed_ = false;  // a statement failed inside the current write op
  // What the file looked like when last identified.
  bool seen_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
  std::int64_t modified_ = 0;
  std::int64_t checked_ = 0;  // monotonic nanoseconds of the last look
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  // Child lookups (parent id and folded name to id, 0 for none) as of dataVersion_;
  // -1 while there is no snapshot they are known to hold in.
  std::unordered_map<std::string, std::int64_t> children_;
  std::int64_t dataVersion_ = -1;
  std::string childKey_;  // the parent's id, then the folded name: reused, never freed
  std::string valueFold_;
};

}  // namespace store
}  // namespace platform
