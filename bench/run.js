'use strict';
// npm run bench: every case for every contender, several rounds in one run, medians
// and ratios printed and written to docs/benchmarks.md.
//
// Settings (environment): BENCH_QUICK=1 (a short run that checks the scripts: fewer
// rounds, shorter batches, smaller sizes, the report to build/bench/benchmarks-quick.md),
// BENCH_ROUNDS (7), BENCH_TARGET_MS (40, the length of one timed batch),
// BENCH_SCALE_KEYS (1000,10000,100000,1000000), BENCH_CACHE (a directory that keeps
// seeded scale stores between runs), BENCH_RESIDENT_CALLS (1000000),
// BENCH_IMPORT_VALUES (100000), BENCH_REPORT (docs/benchmarks.md; "-" writes none),
// BENCH_BEFORE (the directory of an earlier version, built: its writes and hits are timed
// in the same rounds, and the write targets hold against its ratios).
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const { buildAll, root, outDir } = require('./build');
const { cases, largeHiveCases, largeHiveKeys, scaleLayout } = require('./cases');
const { runJsLevel, runResident, runRounds, parseRounds, fail } = require('./children');
const { describeMachine } = require('./machine');
const { writeReport } = require('./report');
const { median, spread, formatNs, formatRatio, formatBytes } = require('./stats');
const { evaluate } = require('./targets');
const { seedCases, scaleStore, writeImportFile } = require('./seed');
const { wine, WinePrefix } = require('./wine');

const quick = process.env.BENCH_QUICK === '1';
const numberSetting = (name, full, short) => (process.env[name] ? Number(process.env[name]) : quick ? short : full);
const settings = {
  quick,
  rounds: numberSetting('BENCH_ROUNDS', 7, 2),
  targetMs: numberSetting('BENCH_TARGET_MS', 40, 5),
  scaleKeys: (process.env.BENCH_SCALE_KEYS || (quick ? '1000,10000' : '1000,10000,100000,1000000')).split(',').map(Number),
  residentCalls: numberSetting('BENCH_RESIDENT_CALLS', 1e6, 1e4),
  importValues: numberSetting('BENCH_IMPORT_VALUES', 1e5, 1e3),
  importRounds: quick ? 1 : 3,
  before: process.env.BENCH_BEFORE ? path.resolve(process.env.BENCH_BEFORE) : undefined,
  report: process.env.BENCH_REPORT ||
          (quick ? path.join(outDir, 'benchmarks-quick.md') : path.join(root, 'docs', 'benchmarks.md')),
};

const tool = path.join(root, 'build', 'Release', 'registry-store');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-bench-'));
const log = (line = '') => process.stderr.write(`${line}\n`);
const skipped = [];

// Numbers apart for each round's calls, so no round writes a value another wrote.
const kCallsPerRound = 1e9;

// The add-on's cases whose targets are ratios against Wine's loops.
const pairedWithWine = ['getString-hit', 'getString-miss-unrooted'];

// The cases an earlier version is timed on, with BENCH_BEFORE: the writes and the reads
// of one key, which fold names as writes do.
const beforeCases = ['getString-hit', 'getString-miss-unrooted', 'getUInt32-hit', 'setString-new',
                     'setString-replace', 'setString-replace-same', 'setUInt32-new', 'setUInt32-replace',
                     'setUInt32-replace-same'];

// Resident growth is measured for each of the five functions.
const residentCases = ['getString-hit', 'getUInt32-hit', 'getKeyValues-10', 'setString-replace', 'setUInt32-replace'];

// Appends one round's { row: { contender: [ns] } } to all rounds'.
function merge(all, round) {
  for (const [row, contenders] of Object.entries(round)) {
    const into = (all[row] = all[row] || {});
    for (const [label, values] of Object.entries(contenders)) (into[label] = into[label] || []).push(...values);
  }
  return all;
}

function mediansOf(perContender) {
  return Object.fromEntries(Object.entries(perContender).map(([k, v]) => [k, median(v)]));
}

function jsRows(list, store) {
  return list.map((c) => ({
    id: c.id,
    method: c.method,
    args: c.args,
    warmup: c.warmup,
    check: c.id,
    contenders: [{ label: 'addon', store }, { label: 'callBaseline', store, baseline: true }],
  }));
}

// This process never opens a store itself: a connection left open here would keep a
// hive's shared memory alive between the children's connections, which a store used
// by one process at a time does not have.
function javascriptLevel(built) {
  const store = path.join(work, 'store');
  seedCases(tool, store, path.join(work, 'cases.reg'));
  const baselineDir = path.join(work, 'sqlite-baseline');
  fs.mkdirSync(baselineDir);
  const beforeStore = path.join(work, 'before-store');
  if (settings.before) {
    seedCases(path.join(settings.before, 'build', 'Release', 'registry-store'), beforeStore, path.join(work, 'before.reg'));
  }
  const beforeRows = jsRows(cases.filter((c) => beforeCases.includes(c.id)), beforeStore)
    .map((row) => ({ ...row, contenders: [{ label: 'before', store: beforeStore }] }));
  // The large hive is the scale store of its size, seeded once (and kept with BENCH_CACHE).
  let largeRows = [];
  if (built.seedStore.ok) {
    log(`Seeding ${largeHiveKeys.toLocaleString('en')} keys for the large hive ...`);
    largeRows = jsRows(largeHiveCases, scaleStore(built.seedStore.output, scaleCacheDir(), largeHiveKeys).store);
  } else {
    skipped.push(`large hive: ${built.seedStore.diagnostics.split('\n')[0]}`);
  }
  log('JavaScript level and the bare SQLite baseline ...');
  // Round by round, the add-on's process and the baseline's in turn, so both see the
  // same moments of a machine that may be busy with other work.
  const timed = {};
  const sqlite = {};
  const check = {};
  const folds = {};
  for (let round = 0; round < settings.rounds; round++) {
    const firstCall = round * kCallsPerRound;
    merge(timed, runJsLevel({ rounds: 1, targetMs: settings.targetMs, firstCall, rows: jsRows(cases, store) }));
    if (largeRows.length) {
      merge(timed, runJsLevel({ rounds: 1, targetMs: settings.targetMs, firstCall, largeHiveKeys, rows: largeRows }));
    }
    merge(sqlite, { all: runRounds('bare SQLite baseline', built.sqliteBaseline.output,
                                   [baselineDir, '1', String(settings.targetMs), String(firstCall)], {}) });
    if (settings.before) {
      merge(timed, runJsLevel({ rounds: 1, targetMs: settings.targetMs, firstCall, addon: settings.before, rows: beforeRows }));
    }
    if (built.changeCheck.ok) {
      merge(check, { all: runRounds('change check', built.changeCheck.output, [store, '1', String(settings.targetMs)], {}) });
    }
    if (built.nameFold.ok) {
      merge(folds, { all: runRounds('name fold', built.nameFold.output, ['1', String(settings.targetMs)], {}) });
    }
  }
  if (!built.changeCheck.ok) skipped.push(`change check: ${built.changeCheck.diagnostics.split('\n')[0]}`);
  if (!built.nameFold.ok) skipped.push(`name fold: ${built.nameFold.diagnostics.split('\n')[0]}`);
  const js = Object.fromEntries(Object.entries(timed).map(([id, r]) => [id, { ...mediansOf(r), addonSpread: spread(r.addon),
                                                                            beforeSpread: r.before && spread(r.before) }]));
  const summary = (rounds) => Object.fromEntries(Object.entries(rounds || {}).map(([id, v]) => [id, { ns: median(v), spread: spread(v) }]));
  const bare = summary(sqlite.all);
  const changeCheck = check.all ? summary(check.all) : undefined;
  const nameFold = folds.all ? summary(folds.all) : undefined;
  for (const [id, r] of Object.entries(bare)) log(`  bare SQLite ${id.padEnd(28)} ${formatNs(r.ns).padStart(10)}`);
  for (const c of [...cases, ...largeHiveCases]) {
    const r = js[c.id];
    if (!r) continue;
    log(`  ${c.title.padEnd(40)} ${formatNs(r.addon).padStart(10)}  ${formatRatio(r.addon / r.callBaseline).padStart(8)} call` +
        `  ${formatRatio(r.addon / bare[c.sqlite].ns).padStart(8)} bare SQLite ${c.sqlite}` +
        (r.before ? `; before ${formatNs(r.before)}, ${formatRatio(r.before / bare[c.sqlite].ns)}` : ''));
  }
  for (const [id, r] of Object.entries(changeCheck || {})) log(`  change check ${id.padEnd(27)} ${formatNs(r.ns).padStart(10)}`);
  for (const [id, r] of Object.entries(nameFold || {})) log(`  name fold ${id.padEnd(30)} ${formatNs(r.ns).padStart(10)}`);
  return { js, sqlite: bare, changeCheck, nameFold };
}

function servicesLevel(built) {
  if (!built.servicesStore.ok) {
    skipped.push(`services level: ${built.servicesStore.diagnostics.split('\n')[0]}`);
    return undefined;
  }
  log('Services level ...');
  const args = ['1', String(settings.targetMs)];
  const onStore = {};
  const onWine = {};
  // The add-on's cases that are held against Wine run in the same rounds, so that both
  // sides of those ratios are taken at the same moments of the machine.
  const paired = jsRows(cases.filter((c) => pairedWithWine.includes(c.id)), path.join(work, 'store'))
    .map((row) => ({ ...row, contenders: row.contenders.filter((c) => !c.baseline) }));
  const alongside = {};
  const prefix = wine && built.servicesWine.ok ? new WinePrefix(path.join(work, 'wineprefix')) : null;
  if (!prefix) skipped.push(`Wine side: ${wine ? built.servicesWine.diagnostics.split('\n')[0] : 'wine64 not installed'}`);
  try {
    if (prefix) prefix.boot();
    // Round by round, our store's process and Wine's in turn.
    for (let round = 0; round < settings.rounds; round++) {
      merge(onStore, { all: runRounds('services on our store', built.servicesStore.output, args,
                                      { REGISTRY_STORE: path.join(work, 'services-store') }) });
      if (!prefix) continue;
      const run = prefix.run(built.servicesWine.output, args);
      if (run.status !== 0) fail('services under Wine', run);
      merge(onWine, { all: parseRounds(run.stdout) });
      merge(alongside, runJsLevel({ rounds: 1, targetMs: settings.targetMs, rows: paired }));
    }
  } finally {
    if (prefix) prefix.stop();
  }
  const store = onStore.all;
  const wineRounds = onWine.all || {};
  const out = { alongside: {} };
  for (const [id, r] of Object.entries(alongside)) {
    out.alongside[id] = { addon: median(r.addon), spread: spread(r.addon) };
    log(`  ${id.padEnd(40)} ${formatNs(out.alongside[id].addon).padStart(10)} add-on, in the same rounds`);
  }
  out.loops = {};
  for (const id of Object.keys(store)) {
    const w = wineRounds[id];
    const r = (out.loops[id] = { store: median(store[id]), wine: w ? median(w) : undefined,
                                 storeSpread: spread(store[id]), wineSpread: w ? spread(w) : undefined });
    log(`  ${id.padEnd(40)} ${formatNs(r.store).padStart(10)} store ${formatNs(r.wine).padStart(10)} Wine` +
        `  ${formatRatio(r.wine / r.store).padStart(8)}`);
  }
  return out;
}

// Seeded scale stores depend on the store's code, so the cache is kept per version of it.
function scaleCacheDir() {
  if (!process.env.BENCH_CACHE) return path.join(work, 'scale');
  const hash = crypto.createHash('sha256');
  for (const file of fs.readdirSync(path.join(root, 'store')).sort()) hash.update(fs.readFileSync(path.join(root, 'store', file)));
  return path.join(process.env.BENCH_CACHE, hash.digest('hex').slice(0, 16));
}

function scaleLevel(built, seedSeconds) {
  if (!built.seedStore.ok) {
    skipped.push(`scale: ${built.seedStore.diagnostics.split('\n')[0]}`);
    return undefined;
  }
  const cacheDir = scaleCacheDir();
  const rows = [];
  for (const keys of settings.scaleKeys) {
    log(`Seeding ${keys.toLocaleString('en')} keys ...`);
    const { store, seconds } = scaleStore(built.seedStore.output, cacheDir, keys);
    seedSeconds[keys] = seconds;
    rows.push({ keys, store, hit: scaleLayout(keys).hitCase });
  }
  log('Scale ...');
  // One row, the sizes its contenders, so every round visits every size.
  const timed = runJsLevel({
    rounds: settings.rounds,
    targetMs: settings.targetMs,
    rows: [{ id: 'scale', method: 'getString', args: rows[0].hit.args, check: 'getString-hit',
             contenders: rows.map((r) => ({ label: String(r.keys), store: r.store, args: r.hit.args })) }],
  }).scale;
  const out = {};
  for (const r of rows) {
    out[r.keys] = median(timed[String(r.keys)]);
    log(`  ${r.keys.toLocaleString('en').padStart(12)} keys ${formatNs(out[r.keys]).padStart(10)}`);
  }
  return out;
}

function importTime() {
  const file = path.join(work, 'import.reg');
  writeImportFile(file, settings.importValues);
  const seconds = [];
  for (let i = 0; i < settings.importRounds; i++) {
    const store = path.join(work, `import-${i}`);
    const start = process.hrtime.bigint();
    const run = spawnSync(tool, ['import', file], { env: { ...process.env, REGISTRY_STORE: store }, encoding: 'utf8' });
    if (run.status !== 0) fail('registry-store import', run);
    seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
    fs.rmSync(store, { recursive: true, force: true });
  }
  log(`Import of ${settings.importValues.toLocaleString('en')} values: ${median(seconds).toFixed(2)} s`);
  return median(seconds);
}

function residentSet() {
  log(`Resident set over ${settings.residentCalls.toLocaleString('en')} calls ...`);
  const ids = residentCases;
  const out = runResident({
    store: path.join(work, 'store'),
    warmup: settings.residentCalls,
    calls: settings.residentCalls,
    rows: cases.filter((c) => ids.includes(c.id)),
  });
  for (const [id, r] of Object.entries(out)) {
    log(`  ${id.padEnd(40)} ${formatBytes(r.addon.rss).padStart(10)} add-on (engine heap ${formatBytes(r.addon.heap)})` +
        `  ${formatBytes(r.baseline.rss).padStart(10)} call baseline`);
  }
  return out;
}

async function main() {
  const addonFile = path.join(root, 'build', 'Release', 'registry.node');
  if (!fs.existsSync(addonFile) || !fs.existsSync(tool)) {
    throw new Error('the add-on and registry-store are not built: run npm install first');
  }
  log('Building the benchmark programs ...');
  const built = await buildAll();
  for (const [name, b] of Object.entries(built)) if (!b.ok) log(`  ${name} not built: ${b.diagnostics.trim()}`);
  if (!built.callBaseline.ok) throw new Error('the call baseline add-on did not build');
  if (!built.sqliteBaseline.ok) throw new Error('the bare SQLite baseline did not build');

  const seedSeconds = {};
  const m = {};
  Object.assign(m, javascriptLevel(built));
  m.services = servicesLevel(built);
  m.scale = scaleLevel(built, seedSeconds);
  m.importSeconds = importTime();
  m.resident = residentSet();
  m.residentCalls = settings.residentCalls;

  const version = spawnSync(built.sqliteBaseline.output, ['--version'], { encoding: 'utf8' }).stdout.trim();
  const machine = describeMachine({ sqlite: version, wine, before: settings.before });
  const verdicts = evaluate(m);
  log('');
  log(`${machine.date}, ${machine.nproc} × ${machine.cpu}, Node ${machine.node}, SQLite ${machine.sqlite}, ${machine.wine}`);
  for (const v of verdicts) log(`  ${v.verdict.padEnd(12)} ${v.figure.padStart(14)}  ${v.target}`);
  if (skipped.length) log(`Not measured: ${skipped.join('; ')}`);
  if (settings.report !== '-') {
    writeReport(settings.report, { machine, medians: m, verdicts, settings, cases: [...cases, ...largeHiveCases], seedSeconds, skipped });
    log(`Written to ${path.relative(process.cwd(), settings.report)}`);
  }
}

main()
  .catch((error) => {
    log(`bench: ${error.message}`);
    process.exitCode = 1;
  })
  .finally(() => fs.rmSync(work, { recursive: true, force: true }));
