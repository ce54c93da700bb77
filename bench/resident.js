'use strict';
// Child process, run with --expose-gc and a fixed young generation: how much the
// resident set grows over many calls of one case, after a warm-up as long as the
// window and a full collection on each side. The call baseline makes the same calls, to
// show what the engine itself adds; heap is the engine's own share of the growth.
//   job:    { store, warmup, calls, rows: [{ id, method, args }] }
//   result: { rowId: { addon: { rss, heap }, baseline: { rss, heap } } }
const path = require('path');
const { compileLoop } = require('./timing');

const registry = require(path.join(__dirname, '..', 'index.js'));
const baselineCall = require(path.join(__dirname, 'build', 'Release', 'call_baseline.node')).call;
const callBaseline = Object.fromEntries(Object.keys(registry).map((name) => [name, baselineCall]));

const job = JSON.parse(require('fs').readFileSync(0, 'utf8'));
process.env.REGISTRY_STORE = job.store;

function growth(loop) {
  loop(job.warmup, 0);
  global.gc();
  const before = process.memoryUsage();
  loop(job.calls, job.warmup);
  global.gc();
  const after = process.memoryUsage();
  return { rss: after.rss - before.rss, heap: after.heapTotal - before.heapTotal };
}

const results = {};
for (const row of job.rows) {
  results[row.id] = {
    baseline: growth(compileLoop(callBaseline, row.method, row.args)),
    addon: growth(compileLoop(registry, row.method, row.args)),
  };
}
process.stdout.write(JSON.stringify(results));
