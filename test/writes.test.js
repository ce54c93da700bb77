'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { freshStore, importReg, runTool, runNode, snapshot, unprivilegedPrefix, runNodeAs, needTool } = require('./helpers');

const store = freshStore();
const { getString, getUInt32, setString, setUInt32 } = require('..');

const key = 'HKEY_CURRENT_USER\\Software\\Example\\Writes';
const exported = (k = key) => runTool(['export', k]).stdout;

test('setUInt32 stores the 32-bit pattern of ToInt32', () => {
  const cases = [
    ['Negative', -1, 'ffffffff', -1],
    ['Wraps', 4294967296, '00000000', 0],
    ['Missing', undefined, '00000000', 0],
    ['HighBit', 2147483648, '80000000', -2147483648],
    ['Text', '7', '00000007', 7],
    ['Fraction', -2.9, 'fffffffe', -2],
  ];
  for (const [name, value, stored, read] of cases) {
    assert.equal(setUInt32(key, name, value), true, name);
    assert.match(exported(), new RegExp(`"${name}"=dword:${stored}`), name);
    assert.equal(getUInt32(key, name, 99), read, name);
  }
});

test('setString round-trips through getString', (t) => {
  const cases = [
    ['Plain', 'C:\\Program Files\\Tool', 'C:\\Program Files\\Tool'],
    ['Empty', '', ''],
    ['Astral', 'emoji \u{1F600} and é', 'emoji \u{1F600} and é'],
    ['Missing', undefined, 'undefined'],
    ['Cut', 'before\0after', 'before'],
    ['', 'unnamed value', 'unnamed value'],
  ];
  for (const [name, value, expected] of cases) {
    assert.equal(setString(key, name, value), true, name);
    assert.equal(getString(key, name, 'default'), expected, name);
  }
  assert.match(exported(), /@="unnamed value"/);
  // What is stored, not what a read or an export shows, which both end at U+0000: the
  // text is cut before it is written, "before" and its terminator.
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const stored = spawnSync('sqlite3', [path.join(store, 'user.db'),
    "SELECT hex(data) FROM vals WHERE name = x'004300750074'"], { encoding: 'utf8' });
  assert.equal(stored.stdout.trim(), Buffer.from('before\0', 'utf16le').toString('hex').toUpperCase(), stored.stderr);
});

test('a write replaces a value of another type and creates missing keys', () => {
  const nested = 'HKEY_LOCAL_MACHINE\\Software\\Deep\\Er\\And\\Deeper';
  assert.equal(setString(nested, 'Kind', 'text'), true);
  assert.equal(setUInt32(nested, 'Kind', 12), true);
  assert.equal(getString(nested, 'Kind', 'gone'), 'gone');
  assert.equal(getUInt32(nested, 'Kind', 0), 12);
  assert.equal(setString(nested, 'Kind', 'text again'), true);
  assert.equal(getUInt32(nested, 'Kind', 0), 0);
  assert.equal(getString('Software\\Deep\\Er\\And\\Deeper', 'Kind', ''), 'text again');
});

test('only rooted paths are written; nothing is created otherwise', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-unrooted-'));
  const elsewhere = path.join(dir, 'store');
  const result = runNode(
    `const r = require('.');
     const out = [r.setString('Software\\\\X', 'v', 'y'), r.setUInt32('HKCU\\\\Software\\\\X', 'v', 1),
                  r.setString('HKEY_CURRENT_USER', 'v', 'y')];
     for (const bad of [Symbol('s'), { toString() { throw new Error('no'); } }]) {
       try { r.setString('HKEY_CURRENT_USER\\\\X', bad, 'y'); out.push('no throw'); } catch { out.push('threw'); }
       try { r.setUInt32('HKEY_CURRENT_USER\\\\X', 'v', bad); out.push('no throw'); } catch { out.push('threw'); }
     }
     try { r.setUInt32('HKEY_CURRENT_USER\\\\X', 'v', { valueOf() { throw new Error('no'); } }); } catch { out.push('threw'); }
     console.log(out.join(' '));`,
    { env: { ...process.env, REGISTRY_STORE: elsewhere } },
  );
  assert.equal(result.stdout.trim(), 'false false false threw threw threw threw threw', result.stderr);
  assert.equal(fs.existsSync(elsewhere), false);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a value written by one process is read by the next', () => {
  const write = runNode(
    `console.log(require('.').setString('HKEY_CURRENT_USER\\\\Software\\\\Shared', 'From', 'process A'))`,
  );
  assert.equal(write.stdout.trim(), 'true', write.stderr);
  const read = runNode(
    `console.log(require('.').getString('Software\\\\Shared', 'From', 'missing'))`,
  );
  assert.equal(read.stdout.trim(), 'process A');
  assert.equal(getString('Software\\Shared', 'From', 'missing'), 'process A');
});

// This process keeps what it looked up between calls; another process's change to the
// keys must still show on the next call: a new key, a removed one, one made again.
test('a process sees keys another process adds, removes and makes again', () => {
  const seen = 'HKEY_CURRENT_USER\\Software\\Seen';
  assert.equal(setString(`${seen}\\Other`, 'v', 'here'), true);
  const read = () => getString(`${seen}\\Key`, 'v', 'none');
  const steps = [
    ['before any', null, 'none'],
    ['added', `[${seen}\\Key]\n"v"="1"\n`, '1'],
    ['removed', `[-${seen}\\Key]\n`, 'none'],
    ['made again', `[${seen}\\Key]\n"v"="2"\n`, '2'],
    ['parent removed', `[-${seen}]\n`, 'none'],
  ];
  for (const [step, reg, expected] of steps) {
    if (reg) importReg(reg);
    assert.equal(read(), expected, step);
    assert.equal(read(), expected, `${step}, read again`);
  }
  assert.equal(setString(`${seen}\\Key`, 'v', 'own'), true);
  assert.equal(read(), 'own', 'made by this process');
});

test('the store is created private: directory 0700, hives 0600', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-modes-'));
  const fresh = path.join(dir, 'store');
  const result = runNode(
    `process.umask(0);
     const r = require('.');
     console.log(r.setString('HKEY_CURRENT_USER\\\\A', 'v', 'y'), r.setString('HKEY_LOCAL_MACHINE\\\\A', 'v', 'y'));`,
    { env: { ...process.env, REGISTRY_STORE: fresh } },
  );
  assert.equal(result.stdout.trim(), 'true true', result.stderr);
  assert.equal(fs.statSync(fresh).mode & 0o777, 0o700);
  for (const hive of ['user.db', 'machine.db']) {
    assert.equal(fs.statSync(path.join(fresh, hive)).mode & 0o777, 0o600, hive);
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

// The refusal must be real, so as root the children run as an unprivileged user.
test('a write the hive refuses returns false and changes nothing', (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const prefix = unprivilegedPrefix(t);
  if (prefix === null) return;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-readonly-'));
  if (prefix.length) fs.chownSync(dir, 65534, 65534);
  const locked = path.join(dir, 'store');
  const env = { env: { ...process.env, REGISTRY_STORE: locked } };
  const seed = runNodeAs(prefix, `console.log(require('.').setString('HKEY_CURRENT_USER\\\\Software\\\\Locked', 'v', 'before'))`, env);
  assert.equal(seed.stdout.trim(), 'true', seed.stderr);
  // The log and shared memory kept beside the hive, so that it still reads: each write
  // then gets as far as its own statement, and the read-only hive refuses it there.
  const hive = path.join(locked, 'user.db');
  spawnSync('sqlite3', [hive], { input: '.filectrl persist_wal 1\nSELECT count(*) FROM keys;\n' });
  for (const suffix of ['', '-wal', '-shm']) {
    if (prefix.length) fs.chownSync(hive + suffix, 65534, 65534);
    fs.chmodSync(hive + suffix, 0o400);
  }
  fs.chmodSync(locked, 0o500);
  const before = snapshot(locked);
  const result = runNodeAs(prefix, `const r = require('.');
    console.log(r.setString('HKEY_CURRENT_USER\\\\Software\\\\Locked', 'v', 'after'),
                r.setUInt32('HKEY_CURRENT_USER\\\\Software\\\\New', 'n', 1),
                r.setUInt32('HKEY_LOCAL_MACHINE\\\\Software\\\\New', 'n', 1),
                r.getString('HKEY_CURRENT_USER\\\\Software\\\\Locked', 'v', 'none'));`, env);
  assert.equal(result.stdout.trim(), 'false false false before', result.stderr);
  assert.deepEqual(snapshot(locked), before);
  fs.chmodSync(locked, 0o700);
  fs.rmSync(dir, { recursive: true, force: true });
});

// Two processes take turns: each writes, says so, and reads what the other has just
// written. Each writes to a hive of its own, so its writes never clear what it keeps
// of the other's: every read finds there the value of one turn before, and shows
// whether that was checked against the other's commit.
const lockStep = `const fs = require('fs');
  const r = require(${JSON.stringify(path.resolve(__dirname, '..'))});
  const [role, rounds] = [process.argv[1], Number(process.argv[2])];
  const hkcu = 'HKEY_CURRENT_USER\\\\Software\\\\LockStep';
  const hklm = 'HKEY_LOCAL_MACHINE\\\\Software\\\\LockStep';
  const buffer = Buffer.alloc(256);
  let pending = '';
  const heard = () => {
    while (!pending.includes('\\n')) {
      const n = fs.readSync(0, buffer);
      if (n === 0) process.exit(2);
      pending += buffer.toString('latin1', 0, n);
    }
    const line = pending.slice(0, pending.indexOf('\\n'));
    pending = pending.slice(line.length + 1);
    return Number(line);
  };
  const bad = [];
  const check = (i, got, want) => { if (got !== want && bad.length < 5) bad.push(\`round \${i}: read \${got}\`); };
  const write = (i) => (role === 'a' ? r.setString(hkcu, 'a', 'a' + i) : r.setUInt32(hklm, 'b', i));
  const read = (i) => (role === 'a' ? check(i, r.getUInt32(hklm, 'b', -1), i) : check(i, r.getString(hkcu, 'a', 'default'), 'a' + i));
  for (let i = 0; i < rounds; ++i) {
    if (role === 'a') {
      if (!write(i)) bad.push(\`round \${i}: write false\`);
      fs.writeSync(1, i + '\\n');
    }
    if (heard() !== i) process.exit(3);
    read(i);
    read(i);
    if (role === 'b') {
      if (!write(i)) bad.push(\`round \${i}: write false\`);
      fs.writeSync(1, i + '\\n');
    }
  }
  fs.writeSync(2, JSON.stringify(bad));`;

test('two processes in lock step each read what the other has just written', { timeout: 2 * 60 * 1000 }, async () => {
  const rounds = 5000;
  const start = (role) => spawn(process.execPath, ['-e', lockStep, role, String(rounds)], { env: process.env });
  const [a, b] = [start('a'), start('b')];
  a.stdout.pipe(b.stdin);
  b.stdout.pipe(a.stdin);
  const results = await Promise.all([a, b].map((child) => new Promise((resolve) => {
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (code) => resolve({ code, err }));
  })));
  for (const [i, { code, err }] of results.entries()) {
    assert.equal(code, 0, `process ${'ab'[i]}: ${err}`);
    assert.deepEqual(JSON.parse(err), [], `process ${'ab'[i]}`);
  }
});
