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
const { needTool, unprivilegedPrefix, runNodeAs, skipUnlessRequired } = require('./helpers');
const { kinds, realHive, rootOf } = require('./foreign-hives');

const nobody = 65534;

// Runs code against the store as the unprivileged user; returns its JSON output.
function runAs(prefix, store, code) {
  const result = runNodeAs(prefix, code, { env: { ...process.env, REGISTRY_STORE: store } });
  assert.equal(result.signal, null, `child died of ${result.signal}: ${result.stderr}`);
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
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

const otherRoot = { 'user.db': 'HKEY_LOCAL_MACHINE', 'machine.db': 'HKEY_CURRENT_USER' };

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
