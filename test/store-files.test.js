'use strict';
// The hive files through their whole life: kills and a full disk while a hive grows or
// is made, links and odd paths, damaged or planted files, what is left on disk at exit.
// Kills land at chosen system calls (strace), so each run hits the same moment.
// REGISTRY_CHECKPOINT_KILLS (3) sets the kills inside checkpoints.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { root, freshStore, needTool, integrityCheck, runNode, runTool, unprivilegedPrefix } = require('./helpers');

const work = path.dirname(freshStore());
const kills = Number(process.env.REGISTRY_CHECKPOINT_KILLS) || 3;
const grower = path.join(__dirname, 'reliability', 'grow-writer.js');
const key = 'HKEY_CURRENT_USER\\Software\\Files';

let cases = 0;
// A store directory of its own for one case; it does not exist yet.
function newStore() {
  return path.join(fs.mkdtempSync(path.join(work, `case${++cases}-`)), 'store');
}

// Runs code in a new process against store (cwd: the project, unless given); returns
// what it printed as JSON.
function probe(store, code, options = {}) {
  const result = runNode(`const r = require(${JSON.stringify(root)}); ${code}`,
    { ...options, env: { ...process.env, REGISTRY_STORE: store, ...options.env } });
  assert.equal(result.signal, null, `probe died of ${result.signal}: ${result.stderr}`);
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

const writeOne = (store, value = 'stored') =>
  probe(store, `console.log(JSON.stringify(r.setString('${key.replace(/\\/g, '\\\\')}', 'v', '${value}')))`);

function sqlite(file, sql) {
  const result = spawnSync('sqlite3', [file, sql], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
}

// The acknowledged writes a grow-writer printed before it stopped.
const acknowledged = (out) => out.split('\n').filter((l) => /^\d+$/.test(l)).length;

function checkGrown(store, rootKey, written) {
  const items = Object.entries(written).map(([tag, n]) => `${tag}:${n}`);
  const result = spawnSync(process.execPath, [grower, 'check', rootKey, ...items],
    { encoding: 'utf8', env: { ...process.env, REGISTRY_STORE: store } });
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

function run(argv, env) {
  return new Promise((resolve) => {
    const child = spawn(argv[0], argv.slice(1), { env: { ...process.env, ...env } });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (code, signal) => resolve({ code, signal, out, err }));
  });
}

test('a writer killed inside a checkpoint of a growing hive loses no acknowledged write', { timeout: 5 * 60 * 1000 }, async (t) => {
  if (!needTool(t, 'strace', ['-V']) || !needTool(t, 'sqlite3', ['-version'])) return;
  const store = newStore();
  const hive = path.join(store, 'user.db');
  assert.equal(writeOne(store), true);
  // Only checkpoints write to the hive file itself once it exists: the Nth write to it
  // is inside one. The first is the header page with the grown page count.
  const points = [2, 1, 40];
  while (points.length < kills) points.push(1 + Math.floor(Math.random() * 200));
  const written = {};
  for (const [round, point] of points.slice(0, kills).entries()) {
    const tag = `Round${round}`;
    const argv = ['strace', '-qq', '-o', '/dev/null', '-P', hive, '-e', 'trace=pwrite64',
      '-e', `inject=pwrite64:signal=KILL:when=${point}`, process.execPath, grower, 'write', 'HKEY_CURRENT_USER', tag, '20000'];
    const writer = await run(argv, { REGISTRY_STORE: store });
    assert.equal(writer.signal, 'SIGKILL', `round ${round}: the writer was not killed: ${writer.err}`);
    assert.doesNotMatch(writer.out, /false/, `round ${round}: a write returned false`);
    written[tag] = acknowledged(writer.out);
    const after = checkGrown(store, 'HKEY_CURRENT_USER', written);
    assert.deepEqual(after.bad, [], `after a kill at checkpoint write ${point}: acknowledged writes read back wrong`);
    assert.equal(after.write, true, `after a kill at checkpoint write ${point}: the next write`);
    assert.equal(after.readBack, 'written');
    assert.equal(integrityCheck(hive), 'ok');
  }
  t.diagnostic(`kills at checkpoint writes ${points.slice(0, kills)}; ${Object.values(written)} acknowledged`);
});

test('a full disk during a checkpoint: once space is back the hive holds every acknowledged write', async (t) => {
  if (!needTool(t, 'prlimit', ['--version']) || !needTool(t, 'sqlite3', ['-version'])) return;
  // Limits on the size of any file the writer makes: the log reaches about 4.1 MB before
  // a checkpoint empties it, so the hive file meets the limit inside a checkpoint.
  for (const limit of [4500000, 6000000]) {
    const store = newStore();
    assert.equal(writeOne(store), true);
    // Node ignores SIGXFSZ, so a write past the limit fails with EFBIG.
    const writer = spawnSync('prlimit', [`--fsize=${limit}`, process.execPath, grower, 'write', 'HKEY_CURRENT_USER', 'Full', '20000'],
      { encoding: 'utf8', env: { ...process.env, REGISTRY_STORE: store } });
    assert.equal(writer.status, 0, writer.stderr);
    assert.match(writer.stdout, /false/, `limit ${limit}: the disk never got full`);
    const after = checkGrown(store, 'HKEY_CURRENT_USER', { Full: acknowledged(writer.stdout) });
    assert.deepEqual(after.bad, [], `limit ${limit}: acknowledged writes read back wrong`);
    assert.equal(after.write, true, `limit ${limit}: the next write once space is back`);
    assert.equal(integrityCheck(path.join(store, 'user.db')), 'ok');
  }
});
