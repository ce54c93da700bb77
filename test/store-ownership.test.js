'use strict';
// A store directory another user owns or may write to, and a hive file another user
// owns, are not used: another user could have put their hive there, or could read what
// we write. Reads give defaults, writes false, and the tool says which directory and why.
// Only the directory and its hives are looked at, not its parents.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { freshStore, runTool, runNode, skipUnlessRequired } = require('./helpers');

const scratch = path.dirname(freshStore());
const nobody = 65534;
let stores = 0;

function env(store) {
  return { env: { ...process.env, REGISTRY_STORE: store } };
}

const probe = `const r = require('.');
  console.log(JSON.stringify([r.getString('HKEY_CURRENT_USER\\\\Software\\\\Owned', 'v', 'default'),
    r.getKeyValues('Software\\\\Owned'), r.setString('HKEY_CURRENT_USER\\\\Software\\\\Owned', 'v', 'new'),
    r.setUInt32('HKEY_LOCAL_MACHINE\\\\Software\\\\Other', 'n', 1)]));`;

// A store of ours holding HKCU\Software\Owned\v = 'stored', everything in its file.
function ownStore() {
  const store = path.join(scratch, `owned-${++stores}`);
  const made = runTool(['add', 'HKCU\\Software\\Owned', 'v', 'REG_SZ', 'stored'], env(store));
  assert.equal(made.status, 0, made.stderr);
  return store;
}

function snapshot(store) {
  return fs.readdirSync(store).sort().map((name) => [name, fs.readFileSync(path.join(store, name)).toString('hex')]);
}

test('a store directory or hive that another user owns or may write to is not used', (t) => {
  const root = process.getuid() === 0;
  const cases = [
    ['the directory writable by its group', (store) => fs.chmodSync(store, 0o770),
     (store) => `the store directory ${store} is writable by its group or others (mode 0770)`],
    ['the directory writable by others', (store) => fs.chmodSync(store, 0o703),
     (store) => `the store directory ${store} is writable by its group or others (mode 0703)`],
    ['the directory owned by another user', (store) => fs.chownSync(store, nobody, nobody),
     (store) => `the store directory ${store} is owned by another user (uid ${nobody})`, true],
    ['the hive owned by another user', (store) => fs.chownSync(path.join(store, 'user.db'), nobody, nobody),
     (store) => `${path.join(store, 'user.db')}: owned by another user (uid ${nobody})`, true],
  ];
  for (const [name, make, reason, needsRoot] of cases) {
    if (needsRoot && !root) {
      skipUnlessRequired(t, `${name}: needs root to give it to another user`);
      continue;
    }
    const store = ownStore();
    make(store);
    const before = snapshot(store);
    const hiveOnly = /hive owned/.test(name);
    const got = runNode(probe, env(store));
    assert.equal(got.status, 0, got.stderr);
    // The other hive is made only where the directory may be used.
    assert.deepEqual(JSON.parse(got.stdout), ['default', [[], []], false, hiveOnly], name);
    for (const args of [['export', 'HKCU'], ['add', 'HKCU\\Software\\Owned', 'v', 'REG_SZ', 'x'], ['clear', 'HKCU']]) {
      const result = runTool(args, env(store));
      assert.equal(result.status, 1, `${name}: ${args[0]}`);
      assert.equal(result.stdout, '', `${name}: ${args[0]}`);
      assert.ok(result.stderr.includes(reason(store)), `${name}: ${args[0]}: ${result.stderr}`);
    }
    const after = snapshot(store).filter(([file]) => !hiveOnly || file !== 'machine.db');
    assert.deepEqual(after, before, `${name}: the store changed`);
  }
  // A directory of ours is used whatever its parents: a store below a directory
  // anyone may write to, made 0700 with its hives 0600.
  const open = path.join(scratch, 'open-parent');
  fs.mkdirSync(open);
  fs.chmodSync(open, 0o1777);
  const store = path.join(open, 'store');
  const got = runNode(probe, env(store));
  assert.deepEqual(JSON.parse(got.stdout), ['default', [[], []], true, true], got.stderr);
  assert.equal(fs.statSync(store).mode & 0o7777, 0o700);
  for (const hive of ['user.db', 'machine.db']) assert.equal(fs.statSync(path.join(store, hive)).mode & 0o7777, 0o600);
});
