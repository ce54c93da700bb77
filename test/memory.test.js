'use strict';
// Memory: what many calls of each function leave taken, in a process of its own. (The
// store's native tests under valgrind's memcheck are in native.test.js.) The full
// measurement for the docs (10^6 calls each) is test/children/memory.js, run by hand.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { skipUnlessRequired } = require('./helpers');

// A leak of even a byte a call takes a chunk of the C heap each time (32 bytes at
// least), where the engine's own allocations are not: each function's growth there,
// beyond the same calls to JavaScript stand-ins, must stay under 8 bytes a call.
// The whole resident set, which the engine moves by a MiB or two either way, is held
// only to a generous bound: it shows a leak the C heap does not see (a mapping, a large
// block). Each function and its stand-ins in a process of its own, so that no case
// inherits the engine heap another left behind.
test('many calls of each function take no memory for good', { timeout: 5 * 60 * 1000 }, (t) => {
  const store = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-memory-'));
  t.after(() => fs.rmSync(store, { recursive: true, force: true }));
  const script = path.join(__dirname, 'children', 'memory.js');
  const measure = (calls, name) => {
    const run = spawnSync(process.execPath, ['--expose-gc', script, calls, calls / 5, name], {
      env: { ...process.env, REGISTRY_STORE: path.join(store, 'store') },
      encoding: 'utf8',
      timeout: 2 * 60 * 1000,
    });
    assert.equal(run.signal, null, `${name}: ${calls} calls did not finish in 2 minutes`);
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout)[name];
  };
  const calls = { getString: 1e5, 'getString-missing': 1e5, getUInt32: 1e5, getKeyValues: 4e4, setString: 4e4, setUInt32: 4e4 };
  const bytesPerCall = 8;
  for (const [name, n] of Object.entries(calls)) {
    const got = measure(n, name);
    const baseline = measure(n, `${name}:baseline`);
    if (got.heap === null) return skipUnlessRequired(t, 'no C heap to measure in /proc/self/smaps');
    const perCall = (got.heap - baseline.heap) / n;
    t.diagnostic(`${name}: C heap ${got.heap} bytes over ${n} calls (stand-ins ${baseline.heap}), resident set ${got.rss}`);
    assert.ok(perCall < bytesPerCall, `${name}: the C heap grew ${perCall.toFixed(1)} bytes a call beyond the stand-ins'`);
    assert.ok(got.rss < 8 * 2 ** 20, `${name}: the resident set grew ${got.rss} bytes`);
  }
});
