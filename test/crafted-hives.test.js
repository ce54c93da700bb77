'use strict';
// Hives of our schema whose contents no caller of ours could have made: a key that is
// its own ancestor, chains deeper than keys nest, huge values, leftovers of a killed
// creation. Each must end with an answer and a clear error, never run without bound.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { freshStore, runTool, runNode, needTool } = require('./helpers');

const scratch = path.dirname(freshStore());
let stores = 0;

function run(args, store, timeout = 20000) {
  return runTool(args, { env: { ...process.env, REGISTRY_STORE: store }, timeout });
}

function sqlite(file, sql) {
  const result = spawnSync('sqlite3', [file, sql], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
}

// A store whose user hive holds Software\Crafted\v = 'x', then has sql run on it.
function craftedStore(sql) {
  const store = path.join(scratch, `crafted-${++stores}`);
  const made = run(['add', 'HKCU\\Software\\Crafted', 'v', 'REG_SZ', 'x'], store);
  assert.equal(made.status, 0, made.stderr);
  if (sql) sqlite(path.join(store, 'user.db'), sql);
  return store;
}

// The name blob of 'k' (big-endian UTF-16) for keys made in SQL; its fold is 'K'.
const chain = (levels) => `WITH RECURSIVE c(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM c WHERE i < ${999 + levels})
  INSERT INTO keys(id, parent, fold, name) SELECT i, CASE i WHEN 1000 THEN 1 ELSE i - 1 END, x'004b', x'006b' FROM c;`;

test('walks of the tool stop at a key that is its own ancestor and below 512 levels', (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const cases = [
    ['the root its own parent', 'UPDATE keys SET parent = 1 WHERE id = 1;', []],
    ['the root a child of its descendant',
     "UPDATE keys SET parent = (SELECT id FROM keys WHERE name = x'0043007200610066007400650064') WHERE id = 1;",
     [['delete', 'HKCU\\Software']]],
    ['a chain of 600 levels', chain(600), [['delete', 'HKCU\\k']]],
  ];
  for (const [name, sql, more] of cases) {
    const store = craftedStore(sql);
    const before = fs.readFileSync(path.join(store, 'user.db'));
    for (const args of [['export'], ['export', 'HKCU'], ['clear', 'HKCU'], ...more]) {
      const what = `${name}: ${args.join(' ')}`;
      const result = run(args, store);
      assert.equal(result.error, undefined, `${what}: ${result.error}`);
      assert.equal(result.status, 1, `${what}: ${result.stderr}`);
      assert.match(result.stderr, /deeper than 512 levels below the root: the hive is damaged/, what);
    }
    // Refused before anything was removed.
    assert.ok(fs.readFileSync(path.join(store, 'user.db')).equals(before), `${name}: the hive changed`);
  }
  // 512 levels are a tree like any other.
  const store = craftedStore(chain(510));
  const exported = run(['export', 'HKCU'], store);
  assert.equal(exported.status, 0, exported.stderr);
  assert.ok(exported.stdout.includes(`[HKEY_CURRENT_USER${'\\k'.repeat(510)}]`));
  const cleared = run(['clear', 'HKCU'], store);
  assert.equal(cleared.status, 0, cleared.stderr);
  assert.equal(run(['export', 'HKCU'], store).stdout, 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n\n');
});

test('a killed creation\'s temporaries are removed by the first write after the hive is opened', () => {
  const store = craftedStore();
  // What a creation killed after its link() leaves: a second name of the live hive.
  const leftovers = ['.user.db.999999.new', '.user.db.999999.new-journal'];
  fs.linkSync(path.join(store, 'user.db'), path.join(store, leftovers[0]));
  fs.writeFileSync(path.join(store, leftovers[1]), '');
  const listed = () => fs.readdirSync(store).filter((n) => n.startsWith('.')).sort();
  const got = runNode(`const r = require('.');
    const key = 'HKEY_CURRENT_USER\\\\Software\\\\Crafted';
    const read = r.getString(key, 'v', 'default');
    const kept = require('fs').readdirSync(process.env.REGISTRY_STORE).filter((n) => n.startsWith('.')).length;
    console.log(JSON.stringify([read, kept, r.setString(key, 'v', 'y'), r.getString(key, 'v', 'default')]));`,
  { env: { ...process.env, REGISTRY_STORE: store } });
  assert.deepEqual(JSON.parse(got.stdout), ['x', 2, true, 'y'], got.stderr);
  assert.deepEqual(listed(), []);
  assert.equal(fs.statSync(path.join(store, 'user.db')).nlink, 1);
});

// What a read costs is seen in what it reads from the hive: strace counts the bytes.
test('a huge value is not found by a read whose buffer it does not fit, and is not read', (t) => {
  if (!needTool(t, 'sqlite3', ['-version']) || !needTool(t, 'strace', ['-V'])) return;
  const size = 40 << 20;
  const store = craftedStore(`INSERT INTO vals(key, fold, name, type, data)
    SELECT id, x'0042004900470044', x'0062006900670064', 1, zeroblob(${size}) FROM keys WHERE name = x'0043007200610066007400650064';`);
  const trace = path.join(scratch, `reads-${stores}.txt`);
  const code = `const r = require('.');
    const key = 'HKEY_CURRENT_USER\\\\Software\\\\Crafted';
    console.log(JSON.stringify([r.getString(key, 'bigd', 'default'), r.getUInt32(key, 'bigd', 7),
      r.getKeyValues('Software\\\\Crafted'), r.getKeyValues('Software'), r.getString(key, 'v', 'default')]));`;
  const traced = spawnSync('strace', ['-f', '-y', '-e', 'trace=pread64,read', '-o', trace, process.execPath, '-e', code],
    { cwd: path.join(__dirname, '..'), env: { ...process.env, REGISTRY_STORE: store }, encoding: 'utf8' });
  assert.equal(traced.status, 0, traced.stderr);
  assert.deepEqual(JSON.parse(traced.stdout), ['default', 7, [['v'], ['x']], [[], []], 'x']);
  let read = 0;
  for (const line of fs.readFileSync(trace, 'utf8').split('\n')) {
    const m = /user\.db>.*= (\d+)$/.exec(line);
    if (m) read += Number(m[1]);
  }
  assert.ok(read < (1 << 20), `${read} bytes of the hive read for a ${size}-byte value`);
});

// The tool grows its buffer to each value that does not fit: each growth must read that
// value, not the whole listing again.
test('an export whose buffer grows value by value reads each value about once', (t) => {
  if (!needTool(t, 'sqlite3', ['-version']) || !needTool(t, 'strace', ['-V'])) return;
  const count = 16;
  const unit = 128 << 10;
  const store = craftedStore(`WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${count})
    INSERT INTO vals(key, fold, name, type, data)
    SELECT k.id, CAST(char(0, 64 + c.i) AS BLOB), CAST(char(0, 96 + c.i) AS BLOB), 3, zeroblob(c.i * ${unit})
    FROM keys k, c WHERE k.name = x'0043007200610066007400650064';`);
  const total = (unit * count * (count + 1)) / 2;
  const trace = path.join(scratch, `export-reads-${stores}.txt`);
  const out = fs.openSync(path.join(scratch, `export-${stores}.reg`), 'w');
  const traced = spawnSync('strace', ['-f', '-y', '-e', 'trace=pread64,read', '-o', trace,
    path.join(__dirname, '..', 'build', 'Release', 'registry-store'), 'export', 'HKCU\\Software\\Crafted'],
  { env: { ...process.env, REGISTRY_STORE: store }, stdio: ['ignore', out, 'pipe'], encoding: 'utf8' });
  fs.closeSync(out);
  assert.equal(traced.status, 0, traced.stderr);
  let read = 0;
  for (const line of fs.readFileSync(trace, 'utf8').split('\n')) {
    const m = /user\.db>.*= (\d+)$/.exec(line);
    if (m) read += Number(m[1]);
  }
  assert.ok(read > total, `${read} bytes read: the values were not exported`);
  assert.ok(read < 2 * total, `${read} bytes of the hive read for ${total} bytes of values`);
});
