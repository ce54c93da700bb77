'use strict';
// Several processes at once make mixed calls on private and shared values. Afterwards
// every acknowledged write is there (private ones with their last value, shared ones
// with the last value of some writer), no call failed for contention, and both hives
// pass SQLite's integrity check.
// REGISTRY_LOAD_PROCESSES (8) and REGISTRY_LOAD_OPS (500 per process) set the size.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { spawn } = require('child_process');
const { freshStore, needTool, integrityCheck } = require('./helpers');

const store = freshStore();
const registry = require('..');
const processes = Number(process.env.REGISTRY_LOAD_PROCESSES) || 8;
const operations = Number(process.env.REGISTRY_LOAD_OPS) || 500;

function runWorker(worker, startAt) {
  return new Promise((resolve, reject) => {
    const script = path.join(__dirname, 'children', 'load-worker.js');
    const child = spawn(process.execPath, [script, worker, operations, startAt], { env: process.env });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

test(`${processes} processes x ${operations} mixed calls lose nothing`, { timeout: 30 * 60 * 1000 }, async (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const started = Date.now();
  const startAt = started + 1000; // every worker loaded before the first call
  const results = await Promise.all([...Array(processes).keys()].map((w) => runWorker(w, startAt)));
  const seconds = (Date.now() - startAt) / 1000;

  const reports = results.map((r, w) => {
    assert.equal(r.signal, null, `worker ${w} died of ${r.signal}: ${r.stderr}`);
    assert.equal(r.code, 0, `worker ${w}: ${r.stderr}`);
    return JSON.parse(r.stdout);
  });
  assert.deepEqual(reports.flatMap((r) => r.problems), []);

  reports.forEach((report, w) => {
    const key = `HKEY_CURRENT_USER\\Software\\Load\\Worker${w}`;
    for (const [name, value] of Object.entries(report.private)) {
      const got = name.startsWith('s') ? registry.getString(key, name, 'missing') : registry.getUInt32(key, name, -1);
      assert.equal(got, value, `worker ${w} ${name}`);
    }
  });
  const lastBy = {}; // shared name -> the last value of each worker that wrote it
  for (const report of reports) {
    for (const [name, value] of Object.entries(report.shared)) (lastBy[name] = lastBy[name] || []).push(value);
  }
  for (const [name, candidates] of Object.entries(lastBy)) {
    const [hive, value] = name.split(' ');
    const got = hive === 'user'
      ? registry.getString('HKEY_CURRENT_USER\\Software\\Load\\Shared', value, 'missing')
      : registry.getUInt32('HKEY_LOCAL_MACHINE\\Software\\Load\\Shared', value, -1);
    assert.ok(candidates.includes(got), `${name} is ${got}, not the last value of any writer`);
  }
  for (const hive of ['user.db', 'machine.db']) assert.equal(integrityCheck(path.join(store, hive)), 'ok', hive);
  t.diagnostic(`${processes * operations} calls in ${seconds.toFixed(1)} s`);
});
