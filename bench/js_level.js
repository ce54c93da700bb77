'use strict';
// Child process: runs JavaScript-level rows, round after round, every contender of a
// row in each round. Reads a job as JSON on stdin, writes results as JSON on stdout:
//   job:    { rounds, targetMs, firstCall, addon, largeHiveKeys, rows: [{ id, method, args, warmup, check, contenders: [{ label, store, baseline, args }] }] }
// (a contender's own args stand in for the row's; addon, the package directory of
// another build to time instead of this one). Before anything is timed, each
// add-on contender's result must pass the check of the case named by check. Calls are
// numbered from firstCall, so that runs in turn never write the same new value. With
// largeHiveKeys, the large hive's paths and orders are made first, as the global bench.
//   result: { rowId: { label: [ns per call, one per round] } }
const path = require('path');
const { cases, largeHiveCases, largeHiveGlobals } = require('./cases');
const { compileLoop, nsPerCall, callsFor } = require('./timing');

const job = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const registry = require(path.join(job.addon || path.join(__dirname, '..'), 'index.js'));
const baselineCall = require(path.join(__dirname, 'build', 'Release', 'call_baseline.node')).call;
const callBaseline = Object.fromEntries(Object.keys(registry).map((name) => [name, baselineCall]));
const counter = { next: job.firstCall || 0 };
if (job.largeHiveKeys) globalThis.bench = largeHiveGlobals(job.largeHiveKeys);

function useStore(store) {
  process.env.REGISTRY_STORE = store;
}

function warmUp(row, loop) {
  if (!row.warmup) return;
  loop(row.warmup, counter.next);
  counter.next += row.warmup;
}

function checkSeeded(row, contender) {
  const args = contender.args || row.args;
  const result = new Function('registry', 'i', `return registry.${row.method}(${args});`)(registry, counter.next++);
  if (![...cases, ...largeHiveCases].find((c) => c.id === row.check).check(result)) {
    process.stderr.write(`${row.id} (${contender.label}) gives ${JSON.stringify(result).slice(0, 80)} on the seeded store\n`);
    process.exit(1);
  }
}

for (const row of job.rows) {
  for (const contender of row.contenders) {
    if (contender.baseline) continue;
    useStore(contender.store);
    checkSeeded(row, contender);
  }
}

const prepared = job.rows.map((row) =>
  row.contenders.map((contender) => {
    useStore(contender.store);
    const loop = compileLoop(contender.baseline ? callBaseline : registry, row.method, contender.args || row.args);
    // As before each timed batch: a reopen of the hives, milliseconds long, would
    // otherwise size the batches at a few calls.
    loop(1, counter.next++);
    warmUp(row, loop);
    return { row, contender, loop, calls: callsFor(loop, job.targetMs, counter) };
  }),
);

const results = {};
for (let round = 0; round < job.rounds; round++) {
  for (const contenders of prepared) {
    // Each round starts at the next contender, so that none always runs first after a
    // change of store or of case.
    const order = contenders.map((_, i) => contenders[(i + round) % contenders.length]);
    for (const { row, contender, loop, calls } of order) {
      useStore(contender.store);
      loop(1, counter.next++);  // a new location reopens the hives: not part of the figure
      warmUp(row, loop);  // another row's calls may have taken this one's place in the cache
      const perRow = (results[row.id] = results[row.id] || {});
      (perRow[contender.label] = perRow[contender.label] || []).push(nsPerCall(loop, calls, counter));
    }
  }
}
process.stdout.write(JSON.stringify(results));
