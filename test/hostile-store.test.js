'use strict';
// Hive files that are not stores we can use: each reads as empty (or, read-only where
// SQLite can still show every commit, as it stands), refuses writes, does not crash, and
// is left byte for byte as it was, with nothing made beside it.
// As root the child runs as an unprivileged user, so permission refusals are real.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { needTool, unprivilegedPrefix, runNodeAs, skipUnlessRequired } = require('./helpers');

const nobody = 65534;

// Runs code against the store as the unprivileged user; returns its JSON output.
function runAs(prefix, store, code) {
  const result = runNodeAs(prefix, code, { env: { ...process.env, REGISTRY_STORE: store } });
  assert.equal(result.signal, null, `child died of ${result.signal}: ${result.stderr}`);
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

function sqlite(file, sql) {
  const result = spawnSync('sqlite3', [file, sql], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
}

// Every entry of dir whose name starts with prefix: regular files by content, links by
// target, others by type and mode.
function entries(dir, prefix) {
  const out = {};
  for (const name of fs.readdirSync(dir).filter((n) => n.startsWith(prefix)).sort()) {
    const full = path.join(dir, name);
    const st = fs.lstatSync(full);
    out[name] = st.isFile()
      ? crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex')
      : st.isSymbolicLink()
        ? `-> ${fs.readlinkSync(full)}`
        : `mode ${st.mode.toString(8)}`;
  }
  return out;
}

const rootOf = { 'user.db': 'HKEY_CURRENT_USER', 'machine.db': 'HKEY_LOCAL_MACHINE' };
const otherRoot = { 'user.db': 'HKEY_LOCAL_MACHINE', 'machine.db': 'HKEY_CURRENT_USER' };

// A real hive of ours, checkpointed into its one file, holding v = 'stored', n = 5.
function realHive(work, hive) {
  const store = fs.mkdtempSync(path.join(work, 'real-'));
  const code = `const r = require('.');
    const key = '${rootOf[hive]}\\\\Software\\\\Hostile';
    for (let i = 0; i < 200; ++i) r.setString(key + '\\\\Filler' + i, 'pad', 'x'.repeat(500));
    console.log(JSON.stringify([r.setString(key, 'v', 'stored'), r.setUInt32(key, 'n', 5)]));`;
  assert.deepEqual(runAs([], store, code), [true, true]);
  sqlite(path.join(store, hive), 'PRAGMA wal_checkpoint(TRUNCATE);');
  return fs.readFileSync(path.join(store, hive));
}

// Each maker puts the hostile hive at file; some say how reads must come out.
const kinds = {
  'random bytes': (file) => fs.writeFileSync(file, crypto.randomBytes(8192)),
  'random bytes after a SQLite header': (file) =>
    fs.writeFileSync(file, Buffer.concat([Buffer.from('SQLite format 3\0'), crypto.randomBytes(8176)])),
  'truncated to half': (file, real) => fs.writeFileSync(file, real.subarray(0, real.length >> 1)),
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
  'our header over another schema': (file) =>
    sqlite(file, 'PRAGMA application_id = 1382503284; PRAGMA user_version = 1; CREATE TABLE keys(x);'),
  'a newer schema version': (file, real) => {
    fs.writeFileSync(file, real);
    sqlite(file, 'PRAGMA user_version = 2;');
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

const probe = (hive) => `const r = require('.');
  const key = '${rootOf[hive]}\\\\Software\\\\Hostile';
  const out = {
    string: r.getString(key, 'v', 'default'),
    dword: r.getUInt32(key, 'n', 7),
    unrooted: r.getString('Software\\\\Hostile', 'v', 'default'),
    listing: r.getKeyValues('Software\\\\Hostile'),
    setString: r.setString(key, 'v', 'new'),
    setUInt32: r.setUInt32('${rootOf[hive]}\\\\Software\\\\New', 'n', 1),
    after: r.getString(key, 'v', 'default'),
    other: r.setString('${otherRoot[hive]}\\\\Software\\\\Other', 'v', 'fine'),
  };
  console.log(JSON.stringify(out));`;

test('hostile hives read as empty, refuse writes and stay unchanged', async (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const prefix = unprivilegedPrefix(t);
  if (prefix === null) return;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-hostile-'));
  fs.chmodSync(work, 0o755);
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));

  for (const hive of ['user.db', 'machine.db']) {
    const real = realHive(work, hive);
    for (const [kind, make] of Object.entries(kinds)) {
      await t.test(`${hive}: ${kind}`, (st) => {
        if (kind === 'owned by another user' && prefix.length === 0) {
          return skipUnlessRequired(st, 'needs root to give the hive to another user');
        }
        const caseDir = fs.mkdtempSync(path.join(work, 'case-'));
        fs.chmodSync(caseDir, 0o755);
        const store = path.join(caseDir, 'store');
        fs.mkdirSync(store, { mode: 0o700 });
        const file = path.join(store, hive);
        const how = make(file, real, caseDir, store) || {};
        if (prefix.length) {
          const owner = how.owner ?? nobody;
          // A link's target too, so that a write through the link would not be refused.
          for (const p of [store, ...fs.readdirSync(store).map((n) => path.join(store, n)), ...(how.extra ? [how.extra] : [])]) {
            fs.lchownSync(p, owner, owner);
          }
          if (how.owner !== undefined) fs.chmodSync(store, 0o755);
        }
        if (how.lockedDirectory) fs.chmodSync(how.lockedDirectory, 0o555);
        const before = entries(store, hive);
        const extraBefore = how.extra && fs.readFileSync(how.extra);

        const got = runAs(prefix, store, probe(hive));

        const readable = how.readable === true;
        assert.equal(got.string, readable ? 'stored' : 'default');
        assert.equal(got.dword, readable ? 5 : 7);
        assert.equal(got.setString, false);
        assert.equal(got.setUInt32, false);
        assert.equal(got.after, readable ? 'stored' : 'default');
        if (hive === 'user.db') {
          assert.equal(got.unrooted, readable ? 'stored' : 'default');
          assert.deepEqual(got.listing, readable ? [['v', 'n'], ['stored', '\u0005']] : [[], []]);
        }
        // The other hive works wherever the directory lets it be made.
        assert.equal(got.other, !how.lockedDirectory);
        assert.deepEqual(entries(store, hive), before);
        if (how.extra) assert.ok(fs.readFileSync(how.extra).equals(extraBefore), 'link target changed');
        fs.chmodSync(store, 0o755);
      });
    }
  }
});
