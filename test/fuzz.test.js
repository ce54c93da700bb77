'use strict';
// Builds the libFuzzer harnesses and runs each for a bounded time on its corpus; the
// corpus holds every input that once found a fault, so those run first.
// REGISTRY_FUZZ_SECONDS sets the time per harness (default 20).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { spawn } = require('child_process');
const { root, needTool } = require('./helpers');

const harnesses = ['utf_conversion', 'env_expansion', 'reg_roundtrip', 'store_model'];
const seconds = Number(process.env.REGISTRY_FUZZ_SECONDS) || 20;

function run(script, args) {
  return new Promise((resolve) => {
    const child = spawn(path.join(root, 'fuzz', script), args, { cwd: root });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('close', (code) => resolve({ code, output }));
  });
}

const options = { concurrency: true, timeout: (seconds + 240) * 1000 };

test('every fuzz harness runs clean', options, async (t) => {
  if (!needTool(t, 'clang++')) return;
  await Promise.all(
    harnesses.map((harness) =>
      t.test(harness, async () => {
        const built = await run('build.sh', [harness]);
        assert.equal(built.code, 0, built.output);
        const fuzzed = await run('run.sh', [String(seconds), harness]);
        assert.equal(fuzzed.code, 0, fuzzed.output);
        assert.match(fuzzed.output, /no finding/);
        t.diagnostic(fuzzed.output.trim());
      }),
    ),
  );
});
