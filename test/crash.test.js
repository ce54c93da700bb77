'use strict';
// Processes killed with SIGKILL at random moments: every write they acknowledged reads
// back, an import lands in each hive entirely or not at all, and the hives pass SQLite's integrity
// check afterwards. REGISTRY_CRASH_KILLS (5) sets the kills per test.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { freshStore, needTool, integrityCheck, runTool, importReg, tool } = require('./helpers');

const store = freshStore();
const registry = require('..');
const kills = Number(process.env.REGISTRY_CRASH_KILLS) || 5;
const names = 20;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function checkHives() {
  for (const hive of ['user.db', 'machine.db']) {
    const file = path.join(store, hive);
    if (fs.existsSync(file)) assert.equal(integrityCheck(file), 'ok', hive);
  }
}

// Starts argv and kills it up to maxDelay ms after it has started (or, with
// afterOutput, after its first output); returns everything it printed.
async function killMidway(argv, maxDelay, afterOutput) {
  const child = spawn(argv[0], argv.slice(1), { env: process.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  const closed = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  const started = new Promise((resolve) => {
    if (!afterOutput) child.on('spawn', resolve);
    child.stdout.once('data', resolve);
    closed.then(resolve);
  });
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  await started;
  await sleep(Math.random() * maxDelay);
  child.kill('SIGKILL');
  return { ...(await closed), out, err };
}

const valueOf = (i, round) => (i % 2 === 0 ? `${round}:${i}` : round * 2 ** 22 + i);
// Write i goes to slot i % (2 * names): a string in one hive or a number in the other.
const read = (slot) => (slot % 2 === 0
  ? registry.getString('HKEY_CURRENT_USER\\Software\\Crash', `s${Math.floor(slot / 2) % names}`, 'missing')
  : registry.getUInt32('HKEY_LOCAL_MACHINE\\Software\\Crash', `n${Math.floor(slot / 2) % names}`, -1));

test(`a writer killed ${kills} times loses no acknowledged write`, { timeout: 10 * 60 * 1000 }, async (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const expected = new Map(); // slot -> acceptable values
  let acknowledged = 0;
  for (let round = 1; round <= kills; ++round) {
    const script = path.join(__dirname, 'children', 'crash-writer.js');
    const run = await killMidway([process.execPath, script, round, names], 300, true);
    assert.equal(run.signal, 'SIGKILL', `the writer ended by itself: ${run.err}`);
    const lines = run.out.split('\n').slice(0, -1); // the last line may be cut short
    assert.deepEqual(lines.filter((l) => l.startsWith('false')), [], 'a write returned false');
    const acked = lines.map(Number);
    acknowledged += acked.length;
    const last = acked.length ? acked[acked.length - 1] : -1;
    // Per slot: its last acknowledged value, or the one write in flight at the kill.
    for (const i of acked.slice(-2 * names)) expected.set(i % (2 * names), [valueOf(i, round)]);
    const inFlight = last + 1;
    const slot = inFlight % (2 * names);
    expected.set(slot, [...(expected.get(slot) || ['missing', -1]), valueOf(inFlight, round)]);
    for (const [s, values] of expected) {
      const got = read(s);
      assert.ok(values.includes(got), `round ${round}, slot ${s}: ${got} is none of ${values}`);
      expected.set(s, [got]);
    }
    checkHives();
  }
  t.diagnostic(`${kills} kills, ${acknowledged} acknowledged writes checked`);
});

// A .reg file that takes the tool a while to import; at its end it also changes a
// value that was there before.
function bigRegFile(dir, keys) {
  const lines = ['Windows Registry Editor Version 5.00', ''];
  for (let k = 0; k < keys; ++k) {
    lines.push(`[HKEY_CURRENT_USER\\Software\\Import\\Key${k}]`, `"text"="value ${k}"`,
      `"number"=dword:${k.toString(16).padStart(8, '0')}`, '',
      `[HKEY_LOCAL_MACHINE\\Software\\Import\\Key${k}]`, `"bytes"=hex:${(k & 255).toString(16)},00,ff`, '');
  }
  lines.push('[HKEY_CURRENT_USER\\Software\\Import]', '"state"="imported"', '');
  const file = path.join(dir, 'big.reg');
  fs.writeFileSync(file, lines.join('\n'));
  return file;
}

test(`an import killed ${kills} times lands in each hive entirely or not at all`, { timeout: 10 * 60 * 1000 }, async (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-crash-import-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = bigRegFile(dir, 20000);
  const exported = () => ['HKEY_CURRENT_USER', 'HKEY_LOCAL_MACHINE'].map((root) => {
    const run = runTool(['export', `${root}\\Software\\Import`], { maxBuffer: 1 << 28 });
    return run.status === 0 ? run.stdout : `status ${run.status}`;
  });
  const reset = () => {
    importReg('[-HKEY_CURRENT_USER\\Software\\Import]\n\n[-HKEY_LOCAL_MACHINE\\Software\\Import]');
    assert.equal(registry.setString('HKEY_CURRENT_USER\\Software\\Import', 'state', 'before'), true);
    return exported();
  };

  // The whole import once, for what it gives and how long it takes.
  const nothing = reset();
  const began = Date.now();
  const whole = runTool(['import', file]);
  const duration = Date.now() - began;
  assert.equal(whole.status, 0, whole.stderr);
  const entirely = exported();
  assert.match(entirely[0], /Key19999/);
  assert.match(entirely[1], /Key19999/);

  // Each hive commits on its own: a kill between the two commits leaves one imported.
  const outcomes = { entirely: 0, 'not at all': 0 };
  for (let round = 1; round <= kills; ++round) {
    assert.deepEqual(reset(), nothing);
    const run = await killMidway([tool, 'import', file], duration * 1.5, false);
    assert.ok(run.signal === 'SIGKILL' || run.code === 0, `the import failed: ${run.err}`);
    const after = exported();
    after.forEach((text, i) => {
      if (text === entirely[i]) outcomes.entirely++;
      else if (text === nothing[i]) outcomes['not at all']++;
      else assert.fail(`round ${round}: ${i ? 'HKLM' : 'HKCU'} holds part of the import`);
    });
    checkHives();
  }
  t.diagnostic(`import of ${duration} ms killed ${kills} times: hives ${outcomes.entirely} entirely, ${outcomes['not at all']} not at all`);
});
