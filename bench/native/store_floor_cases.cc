/*
 * Replays the benchmark's cases as plain SQL on the user and machine hives and reports whether
 * each found the data it expects. Key paths are kept as folded blobs, and walk turns one into a
 * row id by repeated child lookups, which the hive answers from memory while its data version
 * holds. Reads and listings run between beginRead and commit, while write adds an immediate
 * transaction between two read ones. The closures that cases returns point back at their Floor, so
 * the Floor must outlive them.
 */
#include "bench/native/store_floor_cases.h"

#include "bench/native/bench_layout.h"

namespace bench {
namespace {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegDword = 4;

std::vector<std::string> folds(std::initializer_list<const char*> parts) {
  std::vector<std::string> out;
  for (const char* p : parts) out.push_back(foldBlob(p));
  return out;
}

// These paths are folded before main runs, so a timed call pays for the lookups but not for
// building the blobs.
const std::vector<std::string> kTool = folds({"Software", "RegistryBench", "Tool"});
const std::vector<std::string> kWrites = folds({"Software", "RegistryBench", "Writes"});
const std::vector<std::string> kNewStrings = folds({"Software", "RegistryBench", "NewStrings"});
const std::vector<std::string> kNewDwords = folds({"Software", "RegistryBench", "NewDwords"});
const std::vector<std::string> kMissing = folds({"Software", "RegistryBench", "Missing", "Tool"});
const std::vector<std::string> kClasses = folds({"Software", "Classes"});
const std::string kInstallDir = foldBlob("InstallDir");
const std::string kRuns = foldBlob("Runs");

// The zero unit is appended before the loop tests for it, so the terminator is part of the data:
// "A" gives the four bytes 41 00 00 00.
std::string utf16le(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text;; ++p) {
    out += static_cast<char>(*p & 0xFF);
    out += static_cast<char>(*p >> 8);
    if (*p == 0) return out;
  }
}

// Lowest byte first, whatever the host's byte order: 300 gives 2C 01 00 00.
std::string dword(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// As the store walks: stop at the first part that is not there.
std::int64_t walk(FloorHive& hive, std::int64_t from, const std::vector<std::string>& path) {
  std::int64_t id = from;
  for (const std::string& fold : path) {
    // Id 0 means absent, so once a part is missing the rest of the path costs no lookup and the
    // result is 0.
    if (id == 0) break;
    id = hive.child(id, fold);
  }
  return id;
}

}  // namespace

Floor::Floor(const std::string& store, bool traced)
    : user_(store + "/user.db", traced), machine_(store + "/machine.db", traced) {}

// Open (a read transaction and the walk), query, close (the end of the transaction).
bool Floor::readValue(FloorHive& hive, const std::vector<std::string>& path,
                      const std::string& name) {
  hive.beginRead();
  bool found = false;
  if (std::int64_t id = walk(hive, FloorHive::kRootId, path)) {
    // The Step lives only inside this block, so the statement is reset before the commit below; a
    // SELECT still active would hold the read snapshot open past it.
    Step q(hive.get(Sql::value));
    found = q.bind(1, id).bind(2, name).row();
    if (found) q.blobBytes(0), q.integer(1), q.blobBytes(2);
  }
  hive.commit();
  return found;
}

// Each root tried once (the store has no 64-bit view to try again in).
// HKEY_CLASSES_ROOT reads both hives in one snapshot each, looking below
// Software\Classes in each.
bool Floor::unrootedMiss() {
  // Success here is finding nothing. Absent children are remembered too, so with unchanged data
  // versions a repeated call runs no child lookup, just BEGIN, data_version and COMMIT for four
  // transactions, twelve statements in all.
  bool found = false;
  for (FloorHive* hive : {&user_, &machine_}) {
    hive->beginRead();
    found = found || walk(*hive, FloorHive::kRootId, kMissing) != 0;
    hive->commit();
  }
  user_.beginRead();
  machine_.beginRead();
  std::int64_t user = walk(user_, FloorHive::kRootId, kClasses);
  std::int64_t machine = walk(machine_, FloorHive::kRootId, kClasses);
  if (user != 0) found = found || walk(user_, user, kMissing) != 0;
  if (machine != 0) found = found || walk(machine_, machine, kMissing) != 0;
  user_.commit();
  machine_.commit();
  return !found;
}

// Create (found in a read snapshot), then the write's own transaction, then the
// snapshot the open key resumes until it is closed.
bool Floor::write(const std::vector<std::string>& path, const std::string& name,
                  std::uint32_t type, const std::string& data) {
  user_.beginRead();
  std::int64_t id = walk(user_, FloorHive::kRootId, path);
  user_.commit();
  if (id == 0) return false;
  // The write lock is taken up front. The id comes from a snapshot that has already ended, so the
  // key is checked again under the lock before the value is stored.
  user_.run(Sql::beginWrite);
  bool ok = Step(user_.get(Sql::exists)).bind(1, id).row();
  // Named locals, because the blobs are bound by pointer and must live until the statement has
  // been stepped.
  const std::string fold = foldBlob(name), blob = nameBlob(name);
  ok = ok && Step(user_.get(Sql::setValue))
                 .bind(1, id).bind(2, fold).bind(3, blob).bind(4, std::int64_t{type})
                 .bind(5, data)
                 .done();
  // The commit stands first in the expression so that it runs even when ok is already false;
  // otherwise the transaction would stay open and the next BEGIN would fail.
  ok = user_.run(Sql::commit) && ok;  // the write's own
  user_.beginRead();
  user_.commit();
  return ok;
}

// Open, count, the listing in creation order, each value by its id, close.
bool Floor::list(const std::vector<std::string>& path, std::size_t expected) {
  user_.beginRead();
  std::int64_t id = walk(user_, FloorHive::kRootId, path);
  // Clearing keeps the vector's capacity, so repeated listings of one size need not allocate
  // again.
  ids_.clear();
  if (id != 0) {
    Step(user_.get(Sql::countChildren)).bind(1, id).row();
    Step(user_.get(Sql::countValues)).bind(1, id).row();
    Step entries(user_.get(Sql::valueEntries));
    entries.bind(1, id);
    while (entries.row()) ids_.push_back(entries.integer(0)), entries.blobBytes(1);
  }
  // A missing key leaves no ids, so listed stays 0 and the call fails for any expected size above
  // 0.
  std::size_t listed = 0;
  for (std::int64_t value : ids_) {
    Step q(user_.get(Sql::valueById));
    if (q.bind(1, value).row()) q.blobBytes(0), q.integer(1), q.blobBytes(2), ++listed;
  }
  user_.commit();
  return listed == expected;
}

std::vector<FloorCase> Floor::cases(bool traced) {
  const std::string text = utf16le(kText);
  // A traced call 0 writes TracedWarmup and any other TracedValue, so the warm-up calls leave the
  // traced one a different name. Untraced names follow the call number, as in FloorValue12, and
  // insert a new row only while numbers are not reused.
  auto newName = [traced](std::uint64_t i) {
    return traced ? std::string(i == 0 ? "TracedWarmup" : "TracedValue") : "FloorValue" + std::to_string(i);
  };
  std::vector<FloorCase> out = {
      {"getString-hit", [this](std::uint64_t) { return readValue(user_, kTool, kInstallDir); }},
      {"getString-miss-unrooted", [this](std::uint64_t) { return unrootedMiss(); }},
      {"getUInt32-hit", [this](std::uint64_t) { return readValue(user_, kTool, kRuns); }},
      {"setString-new",
       [=](std::uint64_t i) { return write(kNewStrings, newName(i), kRegSz, text); }},
      {"setString-replace", [=](std::uint64_t) { return write(kWrites, "Text", kRegSz, text); }},
      {"setUInt32-new", [=](std::uint64_t i) {
         return write(kNewDwords, newName(i), kRegDword, dword(traced ? 7 : static_cast<std::uint32_t>(i)));
       }},
      {"setUInt32-replace", [=](std::uint64_t i) {
         // The changing number gives each timed replacement other bytes than the one before; a
         // trace needs the fixed 7 to match the statement trace's text.
         return write(kWrites, "Count", kRegDword, dword(traced ? 7 : static_cast<std::uint32_t>(i)));
       }},
  };
  for (int size : kListSizes) {
    std::vector<std::string> path = folds({"Software", "RegistryBench"});
    path.push_back(foldBlob("List" + std::to_string(size)));
    out.push_back({"getKeyValues-" + std::to_string(size),
                   [this, path, size](std::uint64_t) { return list(path, static_cast<std::size_t>(size)); }});
  }
  return out;
}

}  // namespace bench
