// The store's schema and its prepared statements, each beside its SQL.
#pragma once

#include <cstdint>

namespace platform {
namespace store {

// 'RgSt' (0x52675374): tells our hives from other SQLite files. Written once, for the
// constant and the schema's PRAGMA. The schema version is user_version:
// 1 compared names by the C library's towupper and had two batch tables, never used;
// 2 compares them by the fold of text/fold.h. A process that can write a version 1 hive
// makes it version 2 (store/upgrade.cc).
#define STORE_APPLICATION_ID 1382503284
#define STORE_TEXT(x) STORE_TEXT2(x)
#define STORE_TEXT2(x) #x
constexpr std::uint32_t kApplicationId = STORE_APPLICATION_ID;
constexpr std::int64_t kSchemaVersion = 2;

#define STORE_TABLES \
  "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL," \
  " fold BLOB NOT NULL, name BLOB NOT NULL);" \
  "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, fold BLOB NOT NULL," \
  " name BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"

#define STORE_INDEXES \
  "CREATE UNIQUE INDEX keys_path ON keys(parent, fold);" \
  "CREATE UNIQUE INDEX vals_name ON vals(key, fold);"

// The two unique indexes, which the upgrade drops while it folds names anew.
constexpr const char* kIndexes = STORE_INDEXES;

// Values keep their rowid order, which is creation order: an update keeps the row.
constexpr const char* kSchema =
    "PRAGMA application_id = " STORE_TEXT(STORE_APPLICATION_ID) ";"
    "PRAGMA user_version = 2;"
    STORE_TABLES
    STORE_INDEXES
    "INSERT INTO keys(id, parent, fold, name) VALUES(1, 0, x'', x'');";

// Version 1, which hives made before still have until a process that can write them
// upgrades them.
constexpr const char* kSchemaVersion1 =
    "PRAGMA application_id = " STORE_TEXT(STORE_APPLICATION_ID) ";"
    "PRAGMA user_version = 1;"
    STORE_TABLES
    STORE_INDEXES
    "CREATE TABLE batch_pending(id INTEGER PRIMARY KEY, hive INTEGER NOT NULL, log BLOB NOT NULL);"
    "CREATE TABLE batch_landed(id INTEGER PRIMARY KEY);"
    "INSERT INTO keys(id, parent, fold, name) VALUES(1, 0, x'', x'');";
#undef STORE_TABLES
#undef STORE_INDEXES
#undef STORE_TEXT2
#undef STORE_TEXT
#undef STORE_APPLICATION_ID

enum Statement : int {
  kBegin,
  kBeginWrite,
  kCommit,
  kRollback,
  kSavepoint,
  kRelease,
  kRollbackTo,
  kChild,
  kExists,
  kChildren,
  kValueList,
  kTreeIds,
  kValue,
  kValueById,
  kCountChildren,
  kCountValues,
  kAddChild,
  kSetValue,
  kSetValueIfKey,
  kDeleteValue,
  kTreeTooDeep,
  kDeleteTreeValues,
  kDeleteTreeKeys,
  kDeleteKey,
  kSchemaVersionNow,
  kStatementCount
};

// Descendants of ?1 (without ?1 itself).
#define STORE_BELOW "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent = ?1 UNION ALL " \
                    "SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "

struct StatementText {
  Statement id;
  const char* sql;
};

constexpr StatementText kStatements[] = {
    {kBegin, "BEGIN"},
    {kBeginWrite, "BEGIN IMMEDIATE"},
    {kCommit, "COMMIT"},
    {kRollback, "ROLLBACK"},
    {kSavepoint, "SAVEPOINT op"},
    {kRelease, "RELEASE op"},
    {kRollbackTo, "ROLLBACK TO op"},
    {kChild, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2"},
    {kExists, "SELECT 1 FROM keys WHERE id = ?1"},
    {kChildren, "SELECT fold, name FROM keys WHERE parent = ?1 ORDER BY fold"},
    // length(data) does not read the data; the data is read only when it is at most ?2
    // bytes (?3 for one value).
    {kValueList, "SELECT id, fold, name, type, length(data), CASE WHEN length(data) <= ?2 THEN data END "
                 "FROM vals WHERE key = ?1 ORDER BY id"},
    {kTreeIds, STORE_BELOW "SELECT id FROM t"},
    {kValue, "SELECT name, type, length(data), CASE WHEN length(data) <= ?3 THEN data END FROM vals "
             "WHERE key = ?1 AND fold = ?2"},
    {kValueById, "SELECT name, type, length(data), CASE WHEN length(data) <= ?3 THEN data END FROM vals "
                 "WHERE id = ?1"},
    {kCountChildren, "SELECT count(*) FROM keys WHERE parent = ?1"},
    {kCountValues, "SELECT count(*) FROM vals WHERE key = ?1"},
    {kAddChild, "INSERT INTO keys(parent, fold, name) VALUES(?1, ?2, ?3)"},
    {kSetValue, "INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"},
    {kSetValueIfKey, "INSERT INTO vals(key, fold, name, type, data) SELECT ?1, ?2, ?3, ?4, ?5 "
                     "WHERE EXISTS (SELECT 1 FROM keys WHERE id = ?1) "
                     "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"},
    {kDeleteValue, "DELETE FROM vals WHERE key = ?1 AND fold = ?2"},
    // A row when some descendant of ?1 is ?2 levels below it: counted, the walk ends
    // even where a key is its own ancestor.
    {kTreeTooDeep, "WITH RECURSIVE t(id, depth) AS (SELECT id, 1 FROM keys WHERE parent = ?1 UNION ALL "
                   "SELECT k.id, t.depth + 1 FROM keys k JOIN t ON k.parent = t.id WHERE t.depth < ?2) "
                   "SELECT 1 FROM t WHERE depth = ?2 LIMIT 1"},
    {kDeleteTreeValues, STORE_BELOW "DELETE FROM vals WHERE key IN t OR key = ?1"},
    {kDeleteTreeKeys, STORE_BELOW "DELETE FROM keys WHERE id IN t"},
    {kDeleteKey, "DELETE FROM keys WHERE id = ?1"},
    {kSchemaVersionNow, "PRAGMA user_version"},
};
#undef STORE_BELOW

constexpr bool inOrder() {
  for (int i = 0; i < kStatementCount; ++i) {
    if (kStatements[i].id != i) return false;
  }
  return sizeof kStatements / sizeof *kStatements == kStatementCount;
}
static_assert(inOrder(), "one text per statement, in the order of the enum");

}  // namespace store
}  // namespace platform
