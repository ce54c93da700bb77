// The bare SQLite baseline: one prepared statement stepped in autocommit, so each step
// is a whole transaction, on a WAL database shaped like a hive and opened with the
// store's pragmas, with nothing of the store around it.
//   sqlite_baseline --version          the SQLite library's version
//   sqlite_baseline DIR ROUNDS TARGET_MS FIRST_CALL [CASE]
//                                      makes DIR/baseline.db when it is missing, then
//                                      prints "round<TAB>case<TAB>nanoseconds per call"
//                                      for every case or only CASE (for profiling); new
//                                      values are numbered from FIRST_CALL, so that runs
//                                      in turn never write the same one
// Cases: read (one value row by (key, fold)), write-new (an upsert that inserts),
// write-replace (an upsert that updates one row with other data, two texts of one
// length in turn, so each commit writes its page), write-replace-same (the same row
// with the bytes it holds: SQLite then writes no page). The schema and the two
// statements are the store's own (store/schema.h), so that the baseline times the same SQL.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/native/stopwatch.h"
#include "store/schema.h"

namespace {

constexpr int kBusyTimeoutMs = 30000;  // as the store's

using platform::store::kSchema;
const char* const kRead = platform::store::kStatements[platform::store::kValue].sql;
constexpr std::int64_t kReadBuffer = 4096;  // the most of a value getString reads
const char* const kUpsert = platform::store::kStatements[platform::store::kSetValue].sql;

constexpr std::int64_t kToolKey = 4;    // Software\RegistryBench\Tool below the root
constexpr std::int64_t kWritesKey = 5;  // Software\RegistryBench\Writes
constexpr std::int64_t kListKey = 6;    // as many values as the benchmark's lists hold
constexpr int kListValues = 11010;
constexpr std::uint32_t kRegSz = 1;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Names as the store keeps them: UTF-16 big-endian; folded, upper case (ASCII here).
std::string nameBlob(const std::string& ascii, bool fold) {
  std::string out;
  for (char c : ascii) out += '\0', out += (fold && c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return out;
}

// A string value's data: UTF-16 little-endian with its terminator.
std::string textData(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += c, out += '\0';
  return out + std::string(2, '\0');
}

const std::string kText = textData("C:\\Program Files\\Example\\Tool");

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return nullptr;
  }
  return Statement(s);
}

void bindBlob(sqlite3_stmt* s, int i, const std::string& blob) {
  sqlite3_bind_blob64(s, i, blob.data(), blob.size(), SQLITE_STATIC);
}

// The other text a replacement writes in turn with kText; as long as it.
const std::string kOtherText = textData("D:\\Program Files\\Example\\Tool");

// One step of the upsert, its own transaction.
bool upsert(sqlite3_stmt* s, std::int64_t key, const std::string& fold, const std::string& name,
            const std::string& data = kText) {
  sqlite3_bind_int64(s, 1, key);
  bindBlob(s, 2, fold);
  bindBlob(s, 3, name);
  sqlite3_bind_int64(s, 4, kRegSz);
  bindBlob(s, 5, data);
  const bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  return ok;
}

// The schema makes the root, id 1.
bool seed(sqlite3* db) {
  if (!exec(db, "PRAGMA journal_mode = WAL") || !exec(db, kSchema) || !exec(db, "BEGIN")) return false;
  Statement key = prepare(db, "INSERT INTO keys(id, parent, fold, name) VALUES(?1, ?2, ?3, ?4)");
  if (!key) return false;
  const struct {
    std::int64_t id, parent;
    const char* name;
  } keys[] = {{2, 1, "Software"}, {3, 2, "RegistryBench"}, {4, 3, "Tool"}, {5, 3, "Writes"}, {6, 3, "List"}};
  for (const auto& k : keys) {
    const std::string fold = nameBlob(k.name, true), name = nameBlob(k.name, false);
    sqlite3_bind_int64(key.get(), 1, k.id);
    sqlite3_bind_int64(key.get(), 2, k.parent);
    bindBlob(key.get(), 3, fold);
    bindBlob(key.get(), 4, name);
    if (sqlite3_step(key.get()) != SQLITE_DONE) return false;
    sqlite3_reset(key.get());
  }
  Statement value = prepare(db, kUpsert);
  bool ok = value && upsert(value.get(), kToolKey, nameBlob("InstallDir", true), nameBlob("InstallDir", false)) &&
            upsert(value.get(), kWritesKey, nameBlob("Text", true), nameBlob("Text", false)) &&
            upsert(value.get(), kWritesKey, nameBlob("Same", true), nameBlob("Same", false));
  for (int i = 0; ok && i < kListValues; ++i) {
    const std::string n = "Value" + std::to_string(i);
    ok = upsert(value.get(), kListKey, nameBlob(n, true), nameBlob(n, false));
  }
  return ok && exec(db, "COMMIT");
}

// Opened as the store opens a hive: WAL mode is the file's, synchronous and the busy
// timeout are the connection's.
Db open(const std::string& file) {
  struct stat st;
  const bool fresh = stat(file.c_str(), &st) != 0;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  if (fresh && !seed(db.get())) return nullptr;
  if (!exec(db.get(), "PRAGMA synchronous = NORMAL")) return nullptr;
  return db;
}

struct Case {
  const char* id;
  std::function<bool(std::uint64_t)> call;
};

volatile std::uint64_t sink = 0;

int run(const std::string& dir, int rounds, double targetMs, std::uint64_t firstCall, const char* only) {
  Db db = open(dir + "/baseline.db");
  if (!db) return std::fprintf(stderr, "sqlite_baseline: cannot make %s/baseline.db\n", dir.c_str()), 1;
  Statement read = prepare(db.get(), kRead);
  Statement write = prepare(db.get(), kUpsert);
  if (!read || !write) return std::fprintf(stderr, "sqlite_baseline: %s\n", sqlite3_errmsg(db.get())), 1;
  const std::string installDir = nameBlob("InstallDir", true);
  const std::string text = nameBlob("Text", true), textName = nameBlob("Text", false);
  const std::string same = nameBlob("Same", true), sameName = nameBlob("Same", false);
  std::string fold, name;  // reused, as a caller would keep its buffers

  std::vector<Case> cases = {
      {"read",
       [&](std::uint64_t) {
         sqlite3_stmt* s = read.get();
         sqlite3_bind_int64(s, 1, kToolKey);
         bindBlob(s, 2, installDir);
         sqlite3_bind_int64(s, 3, kReadBuffer);
         bool found = sqlite3_step(s) == SQLITE_ROW;
         if (found) found = sqlite3_column_bytes(s, 3) == static_cast<int>(kText.size()) && sqlite3_column_blob(s, 3);
         sqlite3_reset(s);  // ends the read transaction
         return found;
       }},
      {"write-new",
       [&](std::uint64_t i) {
         const std::string n = "Value" + std::to_string(i);
         fold = nameBlob(n, true);
         name = nameBlob(n, false);
         return upsert(write.get(), kWritesKey, fold, name);
       }},
      {"write-replace",
       [&](std::uint64_t i) {
         return upsert(write.get(), kWritesKey, text, textName, (i & 1) != 0 ? kOtherText : kText);
       }},
      {"write-replace-same", [&](std::uint64_t) { return upsert(write.get(), kWritesKey, same, sameName); }},
  };
  if (only != nullptr) {
    std::vector<Case> chosen;
    for (Case& c : cases) {
      if (std::strcmp(c.id, only) == 0) chosen.push_back(c);
    }
    cases = chosen;
  }
  std::uint64_t counter = firstCall;
  std::vector<std::uint64_t> calls;
  for (Case& c : cases) {
    if (!c.call(counter++)) {
      std::fprintf(stderr, "sqlite_baseline: %s failed: %s\n", c.id, sqlite3_errmsg(db.get()));
      return 1;
    }
  }
  for (Case& c : cases) {
    auto body = [&c](std::uint64_t n) { sink = sink + c.call(n); };
    calls.push_back(bench::callsFor(body, targetMs, &counter));
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto body = [&c = cases[i]](std::uint64_t n) { sink = sink + c.call(n); };
      std::printf("%d\t%s\t%.1f\n", round, cases[i].id, bench::nanosecondsPerCall(body, calls[i], &counter));
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", sqlite3_libversion());
    return 0;
  }
  if (argc == 5 || argc == 6) {
    return run(argv[1], std::atoi(argv[2]), std::atof(argv[3]), std::strtoull(argv[4], nullptr, 10),
               argc == 6 ? argv[5] : nullptr);
  }
  std::fprintf(stderr, "usage: sqlite_baseline DIR ROUNDS TARGET_MS FIRST_CALL [CASE] | --version\n");
  return 2;
}
