// One hive file: its SQLite connection and everything this process knows of it. A hive
// object stands for one file (or for there being none at its path): when the path comes
// to name another file, the state makes a new hive, and handles opened before keep the
// old one, which then finds nothing.
//
// SQLite opens and recovers the file, and then it is classified: a hive is ours when what SQLite reads
// through the connection (application id, user_version, the exact schema) says so. Only
// a definite answer (not a database, damage, another schema) makes it foreign; a busy
// timeout or an I/O error leaves it unavailable, and the next call tries again. A hive
// that is not ready reads as a root key with nothing in it; only a missing or empty file
// is made into a store, by a write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <type_traits>
#include <vector>

#include "store/cache.h"
#include "store/location.h"
#include "store/names.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/status.h"
#include "store/wal_index.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {
namespace store {

// A hive's -wal, by the file it is: after a hive file is replaced alone, the log beside
// the new file is the old one's.
struct FormerLog {
  dev_t device = 0;
  ino_t inode = 0;
};

class Hive {
 public:
  static constexpr std::int64_t kRootId = 1;

  Hive(std::string directory, HiveId hive);
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  // Reference counting: the state, open keys and a batch hold hives.
  void retain() { ++refs_; }
  void release();

  // Whether the path still names what this hive was made from; false while the hive is
  // unavailable, so that the next call looks again.
  bool current() const;
  // A busy timeout or an I/O error prevented classifying it.
  bool unavailable() const { return state_ == FileState::unavailable; }
  // For the tool's messages: the file, and why it cannot be read (not ours, damaged,
  // not opened) or why the last write failed; empty when neither.
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

  // Readers are open keys and the service call in progress. While there are readers,
  // lookups are answered from the cache when nothing was committed to the hive since it
  // was filled, else from one read transaction that lasts until the last reader ends.
  void beginRead();
  void endRead();

  // Runs op inside a write transaction, committed before this returns, or inside the
  // batch's transaction while a batch is alive. Makes the hive on the first write.
  // A failed statement makes the whole op refused and rolls it back.
  Status write(const std::function<Status()>& op);
  // The file at the path is no longer this hive's: its connection is closed without a
  // checkpoint, so that nothing of its log goes into another file, and handles opened
  // on it find nothing from now on. *log gets its log when it had one.
  void forsake(FormerLog* log);
  bool inBatch() const { return transaction_ == Transaction::batch; }
  // Sets one value of a key, as write() with exists() and setValue() would, but in one
  // statement that is its own transaction, as a bare upsert is: the key's existence is
  // checked in it. Falls back to write() when a batch, a hive yet to be made or to follow
  // an upgrade needs more.
  Status writeValue(std::int64_t keyId, std::u16string_view name, const std::string& stored,
                    std::uint32_t type, const std::uint8_t* data, std::uint32_t size);
  // Commits (or rolls back) the batch transaction; false when the commit failed.
  bool finishBatch(bool commit);
  // The fold its names are stored in; only a version 1 hive this process cannot write
  // (or could not upgrade) has the old one.
  Fold fold() const { return fold_; }

  // The tree. Names are blobs (store/names.h).
  // A value as its statement or the cache hands it over: the bytes are valid only inside
  // the function they are handed to. data is null when the value is larger than the
  // most the caller asked for: it was not read, and size says how large it is.
  struct ValueBytes {
    const std::uint8_t* name;
    std::size_t nameSize;
    std::uint32_t type;
    const std::uint8_t* data;
    std::size_t size;
  };
  // A function borrowed for the one call it is passed to: unlike std::function it
  // never allocates, whatever the function captures.
  class ValueCallback {
   public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ValueCallback>>>
    ValueCallback(const F& f)  // NOLINT: implicit, so that a lambda can be passed as it is
        : function_(&f), call_([](const void* g, const ValueBytes& v) { (*static_cast<const F*>(g))(v); }) {}
    void operator()(const ValueBytes& v) const { call_(function_, v); }

   private:
    const void* function_;
    void (*call_)(const void*, const ValueBytes&);
  };
  std::int64_t child(std::int64_t parent, std::u16string_view name);
  std::int64_t child(std::int64_t parent, const std::string& folded);
  // The key at path below from, found in the cache by its whole folded path; 0 when
  // there is none.
  std::int64_t descendant(std::int64_t from, SplitPath& path);
  bool exists(std::int64_t keyId);
  // Folded in the fold asked for: a merged key's two hives may store theirs in two.
  void children(std::int64_t parent, Fold in, std::vector<std::string>* folded,
                std::vector<std::string>* names);
  // The key's values in creation order, from the cache or one statement; their folded
  // names in the hive's fold. A value's data is read only when it is at most `most`
  // bytes: a crafted value of any size costs a read no more than its buffer.
  std::shared_ptr<const std::vector<ListedValue>> listing(std::int64_t keyId, std::size_t most);
  // Calls use with the value when there is one, its data read as a listing's is, and
  // without its name (null), which no reader of one value needs.
  bool value(std::int64_t keyId, std::u16string_view name, std::size_t most, const ValueCallback& use);
  bool valueById(std::int64_t id, std::size_t most, const ValueCallback& use);
  std::uint32_t countChildren(std::int64_t keyId);
  std::uint32_t countValues(std::int64_t keyId);

  // Only inside write(); each returns false when its statement failed.
  bool addChild(std::int64_t parent, const std::string& folded, const std::string& name,
                std::int64_t* id);
  bool setValue(std::int64_t keyId, const std::string& folded, const std::string& name,
                std::uint32_t type, const std::uint8_t* data, std::uint32_t size);
  bool deleteValue(std::int64_t keyId, const std::string& folded, bool* deleted);
  // Refuses, with the reason as the problem, a tree that goes more than maxLevels below
  // the key: no caller can make one, so the hive was crafted or damaged.
  bool deleteTree(std::int64_t keyId, bool keepKey, std::size_t maxLevels);

 private:
  enum class FileState { absent, empty, unavailable, foreign, ready };
  enum class Transaction { none, read, write, batch };

  ~Hive();
  void open();
  bool lookAtPath(std::string* file, bool* anySidecar);
  bool connect(const std::string& file, bool anySidecar);
  bool prepare();
  void close();
  void closeForeign();
  bool makeWritable();
  int step(Query& q);
  bool run(Statement s);
  sqlite3_stmt* statement(Statement s) const;
  void startRead();
  void followUpgrade();
  std::string foldedIn(Fold in, const Query& q, int foldedColumn, int nameColumn) const;
  void endTransaction();
  bool snapshot();
  bool cacheUsable() const;
  std::int64_t cachedChild(std::int64_t parent, std::u16string_view name);
  std::int64_t uncachedChild(std::int64_t parent, const char* folded, std::size_t size);
  void clearCache();
  void keepCacheAt(const unsigned char* header);
  void afterOwnCommit(const unsigned char* start, bool wrote);
  void changingValue(std::int64_t keyId, const std::string& folded);
  void forgetValue(std::int64_t keyId, const std::string& folded);
  void cacheValue(std::int64_t keyId, const std::string& folded, bool found, std::uint32_t type,
                  std::string_view data);
  void cacheWritten(std::int64_t keyId, const std::string& folded, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t size);
  bool cacheHolds(std::int64_t keyId, const std::string& folded, std::uint32_t type,
                  const std::uint8_t* data, std::uint32_t size);
  bool readLogIndex(unsigned char* header);
  int pagesWritten();
  void afterCall();
  void noteLog();

  std::string directory_;
  HiveId hiveId_;
  std::string path_;
  int refs_ = 1;
  int readers_ = 0;
  FileState state_ = FileState::absent;
  Transaction transaction_ = Transaction::none;
  bool readOnly_ = false;
  Fold fold_ = Fold::table;
  bool opFailed_ = false;  // a statement failed inside the current write op
  bool damaged_ = false;   // SQLite reported damage: the hive turns foreign
  bool leftoversRemoved_ = false;
  std::string problem_;
  dev_t device_ = 0;       // the file this hive was made from
  ino_t inode_ = 0;
  FormerLog log_;          // its -wal, once there is one
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;

  // What this process read, valid while SQLite's WAL-index header is the one saved with it.
  WalIndex logIndex_;
  bool wal_ = false;
  bool cacheValid_ = false;
  unsigned char savedHeader_[kLogIndexHeader] = {};
  // The call of the add-on (State::calls) in which the header was last found to be
  // savedHeader_: its later reads see what its first one saw.
  std::uint64_t headerCurrentIn_ = 0;
  Cache cache_;
  // Counts the keys this process made: a key cached as missing before one was made is
  // looked up again.
  std::uint64_t keyGeneration_ = 0;
  std::string lookup_;  // the cache key of the lookup in progress: reused, never freed
};

}  // namespace store
}  // namespace platform
