'use strict';
// Memory: the add-on's resident set over many calls in a process of its own. (The
// store's native tests under valgrind's memcheck are in native.test.js.) The full
// measurement for the docs (10^6 calls each) is test/reliability/memory.js, run by hand.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

test('many calls of each function leave the resident set where it was', { timeout: 5 * 60 * 1000 }, () => {
  const store = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-memory-'));
  const script = path.join(__dirname, 'reliability', 'memory.js');
  const measure = (calls, cases) => {
    const run = spawnSync(process.execPath, ['--expose-gc', script, calls, calls / 5, cases], {
      env: { ...process.env, REGISTRY_STORE: path.join(store, 'store') },
      encoding: 'utf8',
      timeout: 2 * 60 * 1000,
    });
    assert.equal(run.signal, null, `${cases}: ${calls} calls did not finish in 2 minutes`);
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  };
  // Generous bounds: a leak of a string or a handle per call still shows.
  // Each function in a process of its own: one case's engine heap would blur the next.
  const growth = {};
  for (const name of ['getString', 'getString-missing', 'getUInt32', 'getKeyValues']) Object.assign(growth, measure(1e5, name));
  for (const name of ['setString', 'setUInt32']) Object.assign(growth, measure(1e4, name));
  fs.rmSync(store, { recursive: true, force: true });
  for (const [name, bytes] of Object.entries(growth)) assert.ok(bytes < 8 * 2 ** 20, `${name}: ${bytes} bytes`);
});
