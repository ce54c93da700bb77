'use strict';
// Memory: the store's native test program under valgrind's memcheck, and the add-on's
// resident set over many calls in a process of its own. The full measurement for the
// docs (10^6 calls each) is test/reliability/memory.js, run by hand.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, needTool } = require('./helpers');

// Every process of the run (the program forks) gets its own log; only leaks in the
// main process count, as a forked child drops its parent's connections on purpose.
test('the store native tests run clean under valgrind', { timeout: 10 * 60 * 1000 }, (t) => {
  const build = path.join(root, 'test', 'native', 'build.sh');
  if (!fs.existsSync(build)) return t.skip('no native store tests yet');
  if (!needTool(t, 'valgrind')) return;
  const built = spawnSync('sh', [build], { cwd: root, encoding: 'utf8' });
  assert.equal(built.status, 0, built.stderr);
  const logs = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-valgrind-'));
  t.after(() => fs.rmSync(logs, { recursive: true, force: true }));
  const run = spawnSync('valgrind', ['--leak-check=full', '--errors-for-leak-kinds=definite,indirect',
    '--show-leak-kinds=definite,indirect', `--log-file=${path.join(logs, 'vg.%p')}`,
    path.join(root, 'build', 'native', 'store_test')], { cwd: root, encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, / 0 failed/);
  let main = null;
  for (const file of fs.readdirSync(logs)) {
    const log = fs.readFileSync(path.join(logs, file), 'utf8');
    // A child killed on purpose writes no summary, so errors are told by their kind.
    const leaks = (log.match(/are (definitely|indirectly) lost in loss record/g) || []).length;
    assert.doesNotMatch(log, /Invalid (read|write|free)|uninitialised|Conditional jump|Syscall param|Mismatched|overlap/,
      `memory errors:\n${log}`);
    if (/Parent PID: (\d+)/.exec(log)?.[1] === String(process.pid)) main = { log, leaks };
  }
  assert.ok(main, 'no log of the main process');
  assert.equal(main.leaks, 0, `leaks:\n${main.log}`);
});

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
