'use strict';
// Hive files that are not stores we can use, made one way for every test that meets
// them: hostile-store.test.js reads and writes them through the add-on as another user,
// native.test.js hands them to the services' tests (test/native/files_test.cc).
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { runNode } = require('./helpers');

function sqlite(file, sql) {
  const result = spawnSync('sqlite3', [file, sql], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
}

const rootOf = { 'user.db': 'HKEY_CURRENT_USER', 'machine.db': 'HKEY_LOCAL_MACHINE' };

// A real hive of ours, checkpointed into its one file, holding Software\Hostile with
// v = 'stored' and n = 5, and enough beside it to fill several pages.
function realHive(work, hive) {
  const store = fs.mkdtempSync(path.join(work, 'real-'));
  const code = `const r = require('.');
    const key = '${rootOf[hive]}\\\\Software\\\\Hostile';
    for (let i = 0; i < 200; ++i) r.setString(key + '\\\\Filler' + i, 'pad', 'x'.repeat(500));
    console.log(JSON.stringify([r.setString(key, 'v', 'stored'), r.setUInt32(key, 'n', 5)]));`;
  const result = runNode(code, { env: { ...process.env, REGISTRY_STORE: store } });
  assert.equal(result.stdout.trim(), '[true,true]', result.stderr);
  sqlite(path.join(store, hive), 'PRAGMA wal_checkpoint(TRUNCATE);');
  return fs.readFileSync(path.join(store, hive));
}

// Each maker puts the hostile hive at file (in store, a directory of its own below
// work); some say how reads must come out.
const kinds = {
  'random bytes': (file) => fs.writeFileSync(file, crypto.randomBytes(8192)),
  'random bytes after a SQLite header': (file) =>
    fs.writeFileSync(file, Buffer.concat([Buffer.from('SQLite format 3\0'), crypto.randomBytes(8176)])),
  'truncated to half': (file, real) => fs.writeFileSync(file, real.subarray(0, real.length >> 1)),
  'truncated inside the first page': (file, real) => fs.writeFileSync(file, real.subarray(0, 1000)),
  'truncated inside the header': (file, real) => fs.writeFileSync(file, real.subarray(0, 50)),
  'a directory': (file) => {
    fs.mkdirSync(file);
    fs.writeFileSync(path.join(file, 'inside'), 'x');
  },
  'a symbolic link to a real hive': (file, real, work) => {
    const target = path.join(work, 'target.db');
    fs.writeFileSync(target, real);
    fs.symlinkSync(target, file);
    return { extra: target };
  },
  // SQLite would follow these: the hive is refused and the target never touched.
  'a real hive whose log is a symbolic link': (file, real, work) => {
    fs.writeFileSync(file, real);
    const target = path.join(work, 'target-wal');
    fs.writeFileSync(target, crypto.randomBytes(4096), { mode: 0o600 });
    fs.symlinkSync(target, `${file}-wal`);
    return { extra: target };
  },
  'a real hive whose shared memory is a symbolic link': (file, real, work) => {
    fs.writeFileSync(file, real);
    const target = path.join(work, 'target-shm');
    fs.writeFileSync(target, Buffer.alloc(32768, 0xa5), { mode: 0o600 });
    fs.symlinkSync(target, `${file}-shm`);
    return { extra: target };
  },
  // Planted objects would run inside our statements: a trigger on the tables we write,
  // a view in their namespace.
  'our hive with triggers added': (file, real) => {
    fs.writeFileSync(file, real);
    sqlite(file, `CREATE TRIGGER planted_insert AFTER INSERT ON vals BEGIN DELETE FROM keys WHERE id > 1; END;
      CREATE TRIGGER planted_update AFTER UPDATE ON vals BEGIN DELETE FROM keys WHERE id > 1; END;`);
  },
  'our hive with a view added': (file, real) => {
    fs.writeFileSync(file, real);
    sqlite(file, 'CREATE VIEW planted AS SELECT * FROM vals;');
  },
  'another SQLite database': (file) => sqlite(file, 'CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 2);'),
  // Killed inside a transaction that had written pages to the file: the first read of a
  // read-write connection would roll it back, shrinking the file and removing the journal.
  'another SQLite database with a journal to roll back': (file) => {
    const script = ['PRAGMA journal_mode = DELETE;', 'CREATE TABLE t(a);',
      'WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) INSERT INTO t SELECT randomblob(100) FROM c;',
      'PRAGMA cache_size = 1;', 'BEGIN;', 'DELETE FROM t;',
      'WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) INSERT INTO t SELECT randomblob(200) FROM c;',
      '.shell kill -KILL $PPID', ''].join('\n');
    const result = spawnSync('sqlite3', [file], { input: script });
    assert.equal(result.signal, 'SIGKILL', String(result.stderr));
    assert.ok(fs.statSync(`${file}-journal`).size > 0, 'no journal was left');
  },
  'our header over another schema': (file) =>
    sqlite(file, 'PRAGMA application_id = 1382503284; PRAGMA user_version = 1; CREATE TABLE keys(x);'),
  'our schema and version under another application id': (file, real) => {
    fs.writeFileSync(file, real);
    sqlite(file, 'PRAGMA application_id = 0;');
  },
  'a newer schema version': (file, real) => {
    fs.writeFileSync(file, real);
    sqlite(file, 'PRAGMA user_version = 3;');
  },
  // No shared-memory file can be made beside it, so SQLite could not show later
  // commits: it reads as empty rather than as it once stood.
  'read-only in a locked directory': (file, real, work, store) => {
    fs.writeFileSync(file, real, { mode: 0o444 });
    fs.chmodSync(file, 0o444);
    return { lockedDirectory: store };
  },
  // Its log and shared memory kept beside it: SQLite reads it with every commit.
  'read-only in a locked directory, its log beside it': (file, real, work, store) => {
    fs.writeFileSync(file, real);
    spawnSync('sqlite3', [file], { input: '.filectrl persist_wal 1\nSELECT count(*) FROM keys;\n' });
    for (const suffix of ['', '-wal', '-shm']) fs.chmodSync(file + suffix, 0o444);
    return { readable: true, lockedDirectory: store };
  },
  'owned by another user': (file, real, work, store) => {
    fs.writeFileSync(file, real, { mode: 0o600 });
    return { owner: 0, lockedDirectory: store };
  },
};

// The kinds that are about their bytes alone, not permissions or another user.
const contentKinds = Object.keys(kinds).filter((k) => !/locked directory|another user/.test(k));

module.exports = { kinds, contentKinds, realHive, rootOf, sqlite };
