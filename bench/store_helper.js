'use strict';
// node bench/store_helper.js: what one call of the package's store helper costs a
// user's test, beside the tool started bare and the former recipe through npx; the
// figures go into docs/benchmarks.md between their own markers.
//
// Settings (environment): BENCH_ROUNDS (7), BENCH_CALLS (20 a round; npx makes 3),
// BENCH_REPORT (docs/benchmarks.md; "-" writes none).
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const { describeMachine } = require('./machine');
const { median, spread, formatSpread, formatNs, formatRatio } = require('./stats');

const root = path.resolve(__dirname, '..');
const tool = path.join(root, 'build', 'Release', 'registry-store');
const store = require(path.join(root, 'store.js'));
const rounds = Number(process.env.BENCH_ROUNDS || 7);
const calls = Number(process.env.BENCH_CALLS || 20);
const report = process.env.BENCH_REPORT || path.join(root, 'docs', 'benchmarks.md');
const begin = '<!-- bench:store-helper:begin (written by node bench/store_helper.js) -->';
const end = '<!-- bench:store-helper:end -->';

// A small text, as a test seeds: one key of five values in each hive.
const key = 'HKEY_CURRENT_USER\\Software\\HelperBench';
const text = `Windows Registry Editor Version 5.00

[${key}]
"Name"="value"
"Count"=dword:00000010
"Path"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00
"List"=hex(7):61,00,00,00,62,00,00,00,00,00
"Bytes"=hex:01,02,03,04

[HKEY_LOCAL_MACHINE\\Software\\HelperBench]
"Name"="machine"
`;

function spawnOk(command, args) {
  const result = spawnSync(command, args, { env: process.env, encoding: 'utf8' });
  if (result.error || result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')}: ${result.error ? result.error.message : result.stderr}`);
  }
}

// Each case is one call; setup runs before each, untimed.
const cases = [
  { name: 'registry-store --version: the tool started and ended, nothing read', call: () => spawnOk(tool, ['--version']) },
  { name: 'importReg(text), one key of five values in each hive', call: () => store.importReg(text) },
  { name: 'exportReg(key) of that key', setup: () => store.importReg(text), call: () => store.exportReg(key) },
  { name: "clear('HKCU')", setup: () => store.importReg(text), call: () => store.clear('HKCU') },
  { name: 'clear(), both hives', setup: () => store.importReg(text), call: () => store.clear() },
  { name: 'for comparison: the bin through Node, node tools/registry-store.js clear', setup: () => store.importReg(text),
    call: () => spawnOk(process.execPath, [path.join(root, 'tools', 'registry-store.js'), 'clear']) },
  { name: 'for comparison: the former recipe, npx registry-store clear', setup: () => store.importReg(text),
    call: () => spawnOk('npx', ['--no-install', 'registry-store', 'clear']), calls: 3 },
];

function timeRound(c) {
  const times = [];
  for (let i = 0; i < (c.calls || calls); i++) {
    if (c.setup) c.setup();
    const start = process.hrtime.bigint();
    c.call();
    times.push(Number(process.hrtime.bigint() - start));
  }
  return median(times);
}

function main() {
  store.temporaryStore();
  for (const c of cases) c.call();  // warm: npx may first put the package in its cache
  const figures = cases.map(() => []);
  for (let round = 0; round < rounds; round++) {
    cases.forEach((c, i) => figures[i].push(timeRound(c)));
    process.stderr.write(`round ${round + 1}/${rounds}\n`);
  }
  const bare = median(figures[0]);
  const machine = describeMachine({});
  const lines = [
    `Run of ${machine.date} on ${machine.nproc} × ${machine.cpu} (${machine.memory}, ${machine.os}); ` +
      `Node ${machine.node}, SQLite ${machine.sqlite}. Median of ${rounds} rounds, each the median of ` +
      `${calls} calls (npx: 3); "rounds" is half the range of the rounds, relative to their median.`,
    '',
    '| Call | per call | rounds | × the tool started bare |',
    '| --- | ---: | ---: | ---: |',
    ...cases.map((c, i) => {
      const m = median(figures[i]);
      return `| ${c.name} | ${formatNs(m)} | ${formatSpread(spread(figures[i]))} | ${formatRatio(m / bare)} |`;
    }),
  ];
  const section = lines.join('\n');
  process.stdout.write(`${section}\n`);
  if (report === '-') return;
  const doc = fs.readFileSync(report, 'utf8');
  const from = doc.indexOf(begin);
  const to = doc.indexOf(end);
  if (from < 0 || to < from) throw new Error(`${report} has no ${begin} … ${end} markers`);
  fs.writeFileSync(report, `${doc.slice(0, from + begin.length)}\n${section}\n${doc.slice(to)}`);
}

main();
