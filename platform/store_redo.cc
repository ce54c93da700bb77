/*
 * Turns a batch's row operations into a byte string and runs such a string again on a hive. Each
 * writer appends an opcode letter and its fields; replay() reads them back in the same order and
 * applies them through the hive's own methods. Fields carry no tags, so a change to a writer's
 * order needs the same change in replay(). The first bad read or failed operation ends the replay
 * with false, leaving earlier operations for the caller's transaction to undo.
 */
#include "platform/store_redo.h"

#include <unordered_map>

#include "platform/store_hive.h"

namespace platform {
namespace store {
namespace {

void putInteger(std::string* log, std::int64_t v) {
  for (int i = 0; i < 8; ++i) {
    // Shifting the unsigned value keeps negative numbers well defined; 258 becomes the bytes 02 01
    // and six zeros.
    log->push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  }
}

void putBlob(std::string* log, const char* p, std::size_t n) {
  putInteger(log, static_cast<std::int64_t>(n));
  log->append(p, n);
}

void putBlob(std::string* log, const std::string& blob) { putBlob(log, blob.data(), blob.size()); }

// Failure is sticky: after a short read, later ones give zero or empty, so several fields can be
// read before one test of ok(). The log is held by reference and must outlive the reader.
class LogReader {
 public:
  explicit LogReader(const std::string& log) : log_(log) {}
  bool ok() const { return ok_; }
  bool more() const { return ok_ && at_ < log_.size(); }
  char op() { return more() ? log_[at_++] : (ok_ = false, '\0'); }
  std::int64_t integer() {
    if (!ok_ || log_.size() - at_ < 8) return ok_ = false, 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      v |= std::uint64_t{static_cast<unsigned char>(log_[at_ + i])} << (8 * i);
    }
    at_ += 8;
    return static_cast<std::int64_t>(v);
  }
  std::string blob() {
    std::int64_t n = integer();
    // at_ never passes the log's size, so the subtraction cannot wrap. A negative length is
    // refused before the cast could make it huge.
    if (!ok_ || n < 0 || static_cast<std::uint64_t>(n) > log_.size() - at_) {
      return ok_ = false, std::string();
    }
    at_ += static_cast<std::size_t>(n);
    return log_.substr(at_ - static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  }

 private:
  const std::string& log_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

namespace redo {

void addKey(std::string* log, std::int64_t id, std::int64_t parent, const std::string& fold,
            const std::string& name) {
  log->push_back('K');
  putInteger(log, id);
  putInteger(log, parent);
  putBlob(log, fold);
  putBlob(log, name);
}

void setValue(std::string* log, std::int64_t key, const std::string& fold, const std::string& name,
              std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
  log->push_back('V');
  putInteger(log, key);
  putBlob(log, fold);
  putBlob(log, name);
  putInteger(log, type);
  putBlob(log, reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
}

void deleteValue(std::string* log, std::int64_t key, const std::string& fold) {
  log->push_back('D');
  putInteger(log, key);
  putBlob(log, fold);
}

void deleteTree(std::string* log, std::int64_t key, bool keepKey) {
  log->push_back('T');
  putInteger(log, key);
  putInteger(log, keepKey);
}

}  // namespace redo

bool replay(Hive& hive, const std::string& log) {
  // Maps ids in the log to ids in this hive: if key 12 was logged and is made here as 15, a later
  // operation on 12 goes to 15.
  std::unordered_map<std::int64_t, std::int64_t> made;
  auto here = [&made](std::int64_t id) {
    auto it = made.find(id);
    return it == made.end() ? id : it->second;
  };
  LogReader r(log);
  while (r.more()) {
    char op = r.op();
    // A new key's own id is read unmapped, as it becomes the map's index.
    std::int64_t key = op == 'K' ? r.integer() : here(r.integer());
    bool ok;
    if (op == 'K') {
      std::int64_t parent = here(r.integer()), id = 0;
      std::string fold = r.blob(), name = r.blob();
      // A child already there under this fold is reused, and addChild() runs only when there is
      // none.
      if (r.ok()) id = hive.child(parent, fold);
      ok = r.ok() && (id != 0 || hive.addChild(parent, fold, name, &id));
      made[key] = id;
    } else if (op == 'V') {
      std::string fold = r.blob(), name = r.blob();
      std::int64_t type = r.integer();
      std::string data = r.blob();
      ok = r.ok() && hive.setValue(key, fold, name, static_cast<std::uint32_t>(type),
                                   reinterpret_cast<const std::uint8_t*>(data.data()),
                                   static_cast<std::uint32_t>(data.size()));
    } else if (op == 'D') {
      std::string fold = r.blob();
      bool deleted;
      ok = r.ok() && hive.deleteValue(key, fold, &deleted);
    } else if (op == 'T') {
      bool keep = r.integer() != 0;
      ok = r.ok() && hive.deleteTree(key, keep);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return r.ok();
}

}  // namespace store
}  // namespace platform
