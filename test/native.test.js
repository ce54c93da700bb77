'use strict';
// The store's native tests (test/native/*_test.cc, one program built by
// test/native/build.sh): run as they are, then again under valgrind's memcheck.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, needTool } = require('./helpers');
const { kinds, contentKinds, realHive } = require('./foreign-hives');

const program = path.join(root, 'build', 'native', 'store_test');
let built = null;
let env = null;

// The program, and the environment it runs in: the hives of foreign-hives.js for its
// test of foreign files. Without sqlite3 to make them that test reports itself skipped,
// or failed under REGISTRY_REQUIRE_TOOLS=1; the others still run.
function build() {
  built = built || spawnSync('sh', [path.join(root, 'test', 'native', 'build.sh')], { cwd: root, encoding: 'utf8' });
  assert.equal(built.status, 0, built.stderr);
  if (env) return env;
  env = { ...process.env };
  if (spawnSync('sqlite3', ['-version']).status !== 0) return env;
  const hives = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-foreign-'));
  process.on('exit', () => fs.rmSync(hives, { recursive: true, force: true }));
  const real = realHive(hives, 'user.db');
  contentKinds.forEach((kind, i) => {
    const work = path.join(hives, String(i).padStart(2, '0'));
    const store = path.join(work, 'store');
    fs.mkdirSync(store, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(work, 'kind'), kind);
    kinds[kind](path.join(store, 'user.db'), real, work, store);
  });
  env.REGISTRY_TEST_FOREIGN_HIVES = hives;
  return env;
}

// The program's own verdict: every check passed. A test it could not run in full says
// "skipped: ..." (and fails under REGISTRY_REQUIRE_TOOLS=1, as the switch is passed on).
function assertPassed(t, run) {
  assert.equal(run.signal, null, `killed by ${run.signal}:\n${run.stdout}${run.stderr}`);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /^[1-9]\d* passed, 0 failed$/m);
  for (const line of run.stdout.split('\n')) if (line.startsWith('skipped: ')) t.diagnostic(line);
}

test('the store native tests pass', { timeout: 5 * 60 * 1000 }, (t) => {
  const run = spawnSync(program, [], { cwd: root, env: build(), encoding: 'utf8', maxBuffer: 1 << 26 });
  assertPassed(t, run);
});

// Every process of the run (the program forks) gets its own log; only leaks in the
// main process count, as a forked child drops its parent's connections on purpose.
test('the store native tests run clean under valgrind', { timeout: 10 * 60 * 1000 }, (t) => {
  if (!needTool(t, 'valgrind')) return;
  const runEnv = build();
  const logs = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-valgrind-'));
  t.after(() => fs.rmSync(logs, { recursive: true, force: true }));
  const run = spawnSync('valgrind', ['--leak-check=full', '--errors-for-leak-kinds=definite,indirect',
    '--show-leak-kinds=definite,indirect', `--log-file=${path.join(logs, 'vg.%p')}`, program],
  { cwd: root, env: runEnv, encoding: 'utf8', maxBuffer: 1 << 26 });
  assertPassed(t, run);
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
