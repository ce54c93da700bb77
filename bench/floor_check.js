'use strict';
// Checks that the store floor runs what the store runs: the store's statements for one
// call of each case are traced on every connection it opens and compared with the
// floor's own trace.
const { spawnSync } = require('child_process');
const { cases } = require('./cases');
const { fail } = require('./children');

// "case<TAB>statement" lines into { case: [statement, ...] }.
function statementsByCase(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const tab = line.indexOf('\t');
    if (tab > 0) (out[line.slice(0, tab)] = out[line.slice(0, tab)] || []).push(line.slice(tab + 1));
  }
  return out;
}

// The floor of a case counts only when it runs exactly the statements the store runs
// for that case, with the same values bound, on the same hive files.
function floorMatches(built, store, skipped) {
  const traced = (what, program, args, env) => {
    const run = spawnSync(program, args, { env: { ...process.env, ...env }, encoding: 'utf8', maxBuffer: 1 << 26 });
    if (run.status !== 0) fail(what, run);
    return statementsByCase(run.stdout);
  };
  const ofStore = traced('statement trace', built.statementTrace.output, [], { REGISTRY_STORE: store });
  const ofFloor = traced('store floor trace', built.storeFloor.output, ['--trace', store], {});
  const matches = {};
  for (const c of cases) {
    const a = ofStore[c.id] || [];
    const b = ofFloor[c.id] || [];
    const at = a.findIndex((sql, i) => sql !== b[i]);
    matches[c.id] = a.length > 0 && a.length === b.length && at < 0;
    if (!matches[c.id]) {
      const i = at < 0 ? Math.min(a.length, b.length) : at;
      skipped.push(`store floor of ${c.id}: statement ${i + 1} differs (store: ${a[i] || 'none'}; floor: ${b[i] || 'none'})`);
    }
  }
  return matches;
}

module.exports = { floorMatches };
