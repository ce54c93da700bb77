'use strict';
// The name fold: its table against UnicodeData.txt, and hives folded the old way (schema
// version 1, the C library's towupper), upgraded by a process that can write them and
// read as they are by one that cannot.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, freshStore, runTool, runNodeAs, unprivilegedPrefix, needTool, skipUnlessRequired, integrityCheck } =
  require('./helpers');

const store = freshStore();
const unicodeData = '/usr/share/unicode/UnicodeData.txt';

test('the committed fold table is the one UnicodeData.txt gives', (t) => {
  if (!fs.existsSync(unicodeData)) return skipUnlessRequired(t, `${unicodeData} is missing (Debian package unicode-data)`);
  const run = spawnSync(process.execPath, [path.join(root, 'scripts', 'fold-table.js'), unicodeData], {
    encoding: 'utf8',
    maxBuffer: 1 << 24,
  });
  assert.equal(run.status, 0, run.stderr);
  assert.ok(run.stdout === fs.readFileSync(path.join(root, 'text', 'fold_table.cc'), 'utf8'),
    'text/fold_table.cc differs from what scripts/fold-table.js makes: run it and commit the result');
});

// A name's blob as the store keeps it: UTF-16 units, big-endian.
const blob = (text) => `x'${Buffer.from(text, 'utf16le').swap16().toString('hex')}'`;

// Version 1 as the store made it; `old` is the fold the C library gave then. The pair
// U+A7C0/U+A7C1 has case only since Unicode 14: a C library older than that kept them
// apart, as keys and as values, and the new fold merges them.
const keys = [
  // [id, parent, name, old fold]
  [2, 1, 'Software', 'SOFTWARE'],
  [3, 2, 'Fold', 'FOLD'],
  [4, 3, '\ua7c0', '\ua7c0'],
  [5, 3, '\ua7c1', '\ua7c1'],
  [6, 5, 'Deep', 'DEEP'],
];
const values = [
  // [key, name, old fold, data]
  [3, 'Plain', 'PLAIN', 'plain'],
  [3, '\u0131', 'I', 'dotless i'],
  [3, '\u017f', 'S', 'long s'],
  [3, '\u00b5', '\u039c', 'micro'],
  [3, '\u01c5', '\u01c4', 'titlecase dz'],
  [3, '\ua7c1', '\ua7c1', 'small older'],
  [3, '\ua7c0', '\ua7c0', 'capital younger'],
  [4, 'a', 'A', 'a of capital'],
  [4, 'b', 'B', 'b of capital'],
  [5, 'a', 'A', 'a of small'],
  [5, 'c', 'C', 'c of small'],
  [6, 'd', 'D', 'deep'],
];

function makeVersion1(dir, journal) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const text = (s) => `x'${Buffer.from(s + '\0', 'utf16le').toString('hex')}'`;
  const sql = [
    `PRAGMA journal_mode = ${journal};`,
    'PRAGMA application_id = 1382503284;',
    'PRAGMA user_version = 1;',
    'CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, fold BLOB NOT NULL, name BLOB NOT NULL);',
    'CREATE UNIQUE INDEX keys_path ON keys(parent, fold);',
    'CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, fold BLOB NOT NULL, name BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);',
    'CREATE UNIQUE INDEX vals_name ON vals(key, fold);',
    'CREATE TABLE batch_pending(id INTEGER PRIMARY KEY, hive INTEGER NOT NULL, log BLOB NOT NULL);',
    'CREATE TABLE batch_landed(id INTEGER PRIMARY KEY);',
    "INSERT INTO keys(id, parent, fold, name) VALUES(1, 0, x'', x'');",
    ...keys.map(([id, parent, name, old]) =>
      `INSERT INTO keys(id, parent, fold, name) VALUES(${id}, ${parent}, ${blob(old)}, ${blob(name)});`),
    ...values.map(([key, name, old, data]) =>
      `INSERT INTO vals(key, fold, name, type, data) VALUES(${key}, ${blob(old)}, ${blob(name)}, 1, ${text(data)});`),
  ].join('\n');
  const run = spawnSync('sqlite3', [path.join(dir, 'user.db')], { input: sql, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}

const sqlite = (file, sql) => spawnSync('sqlite3', [file, sql], { encoding: 'utf8' }).stdout.trim();
const key = 'HKEY_CURRENT_USER\\Software\\Fold';

test('a version 1 hive is folded anew by the first process that can write it', (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  makeVersion1(store, 'WAL');
  const file = path.join(store, 'user.db');
  const read = runNodeAs([], `const r = require('.');
    const key = ${JSON.stringify(key)};
    const names = ${JSON.stringify(['Plain', '\u0131', '\u017f', '\u00b5', '\u01c5', '\ua7c1', '\ua7c0', 'I', 'S', '\u039c', '\u01c4'])};
    console.log(JSON.stringify({
      strings: names.map((n) => r.getString(key, n, '-')),
      listing: r.getKeyValues('Software\\\\Fold'),
      capital: r.getKeyValues('Software\\\\Fold\\\\\\ua7c0'),
      small: r.getKeyValues('Software\\\\Fold\\\\\\ua7c1'),
      deep: r.getString(key + '\\\\\\ua7c0\\\\Deep', 'd', '-'),
      write: r.setString(key, 'I', 'capital i'),
      after: [r.getString(key, 'I', '-'), r.getString(key, '\\u0131', '-')],
    }));`);
  assert.equal(read.status, 0, read.stderr);
  const got = JSON.parse(read.stdout);
  // Each name finds its own value: dotless i, long s, micro and the titlecase digraph
  // are no longer their upper-case neighbours, and of the merged pair the older answers.
  assert.deepEqual(got.strings, ['plain', 'dotless i', 'long s', 'micro', 'titlecase dz', 'small older',
    'small older', '-', '-', '-', '-']);
  // Both names of a merged pair stay listed, in creation order.
  assert.deepEqual(got.listing, [
    ['Plain', '\u0131', '\u017f', '\u00b5', '\u01c5', '\ua7c1', '\ua7c0'],
    ['plain', 'dotless i', 'long s', 'micro', 'titlecase dz', 'small older', 'capital younger'],
  ]);
  // Two keys merged become the older, holding the values and subkeys of both.
  const merged = [['a', 'b', 'a', 'c'], ['a of capital', 'b of capital', 'a of small', 'c of small']];
  assert.deepEqual(got.capital, merged);
  assert.deepEqual(got.small, merged);
  assert.equal(got.deep, 'deep');
  assert.equal(got.write, true);
  assert.deepEqual(got.after, ['capital i', 'dotless i']);

  assert.equal(sqlite(file, 'PRAGMA user_version;'), '2');
  assert.equal(sqlite(file, "SELECT group_concat(name) FROM sqlite_schema WHERE name LIKE 'batch%';"), '');
  assert.equal(integrityCheck(file), 'ok');
  // The export holds every value, the younger of a merged pair too.
  const exported = runTool(['export', key]);
  assert.equal(exported.status, 0, exported.stderr);
  for (const [, , , data] of values) assert.ok(exported.stdout.includes(`"${data}"`), data);
  assert.ok(exported.stdout.includes(`[${key}\\\ua7c0\\Deep]`), exported.stdout);
  assert.ok(!exported.stdout.includes(`[${key}\\\ua7c1]`), 'the younger key is merged into the older');
});

test('a version 1 hive this process cannot write is read with the fold it records', (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const prefix = unprivilegedPrefix(t);
  if (prefix === null) return;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-fold-'));
  fs.chmodSync(work, 0o755);
  const dir = path.join(work, 'locked');
  t.after(() => {
    fs.chmodSync(dir, 0o755);
    fs.rmSync(work, { recursive: true, force: true });
  });
  makeVersion1(dir, 'DELETE');
  const file = path.join(dir, 'user.db');
  // The reader's own store, read-only to it: a store of another user's is not used at all.
  if (prefix.length) for (const p of [dir, file]) fs.chownSync(p, 65534, 65534);
  fs.chmodSync(file, 0o444);
  fs.chmodSync(dir, 0o555);
  const before = fs.readFileSync(file);
  const read = runNodeAs(prefix, `const r = require('.');
    const key = ${JSON.stringify(key)};
    console.log(JSON.stringify([r.getString(key, 'I', '-'), r.getString(key, 'S', '-'), r.getString(key, 'plain', '-'),
      r.getString(key, '\\u039c', '-'), r.getString(key.toUpperCase() + '\\\\\\ua7c0', 'B', '-'), r.setString(key, 'x', 'y')]));`,
  { env: { ...process.env, REGISTRY_STORE: dir } });
  assert.equal(read.status, 0, read.stderr);
  // The C library's towupper: dotless i is I, long s is S.
  assert.deepEqual(JSON.parse(read.stdout), ['dotless i', 'long s', 'plain', 'micro', 'b of capital', false]);
  assert.ok(fs.readFileSync(file).equals(before), 'the hive was changed');
  assert.equal(sqlite(file, 'PRAGMA user_version;'), '1');
});
