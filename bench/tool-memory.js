'use strict';
// Peak memory of `registry-store import` and `export` against the size of the data: the
// import of a file of BENCH_TOOL_KEYS keys (1000000, one value each, 1000 to a parent,
// about 70 MB) into a fresh store, then the export of that store. The peak is the resident set GNU time
// reports (%M), less that of the tool doing nothing (`--version`). Prints Markdown.
//
//   node bench/tool-memory.js            # BENCH_TOOL_KEYS=200000 for a shorter run
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const tool = path.join(__dirname, '..', 'build', 'Release', 'registry-store');
const keys = Number(process.env.BENCH_TOOL_KEYS || 1e6);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-tool-memory-'));

// Peak resident set in KiB and seconds taken by the tool with args.
function measure(args, env, output = 'ignore') {
  const started = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', tool, ...args],
                        { env: { ...process.env, ...env }, stdio: ['ignore', output, 'pipe'], encoding: 'utf8' });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const lines = run.stderr.trim().split('\n');
  if (run.status !== 0) throw new Error(`${args.join(' ')}: ${run.stderr}`);
  return { kib: Number(lines[lines.length - 1]), seconds };
}

function writeFile(file) {
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, 'Windows Registry Editor Version 5.00\r\n\r\n');
  const batch = [];
  for (let i = 0; i < keys; i++) {
    batch.push(`[HKEY_CURRENT_USER\\Software\\Big\\G${String(Math.floor(i / 1000)).padStart(4, '0')}\\K${String(i).padStart(7, '0')}]\r\n"v"="value ${i}"\r\n\r\n`);
    if (batch.length === 10000) fs.writeSync(fd, batch.splice(0).join(''));
  }
  fs.writeSync(fd, batch.join(''));
  fs.closeSync(fd);
}

const file = path.join(work, 'big.reg');
writeFile(file);
const fileKib = fs.statSync(file).size / 1024;
const store = path.join(work, 'store');
const idle = measure(['--version'], {}).kib;
const imported = measure(['import', file], { REGISTRY_STORE: store });
const out = fs.openSync(path.join(work, 'out.reg'), 'w');
const exported = measure(['export', 'HKCU'], { REGISTRY_STORE: store }, out);
fs.closeSync(out);
const exportKib = fs.statSync(path.join(work, 'out.reg')).size / 1024;
fs.rmSync(work, { recursive: true, force: true });

const mib = (kib) => (kib / 1024).toFixed(1);
console.log(`${new Date().toISOString().slice(0, 10)}, ${os.cpus()[0].model}, nproc ${os.cpus().length}, Node ${process.version}`);
console.log('');
console.log('| Run | Data | Peak growth | Ratio | Time |');
console.log('|---|---|---|---|---|');
console.log(`| import, ${keys.toLocaleString('en')} keys | ${mib(fileKib)} MiB file | ${mib(imported.kib - idle)} MiB | ${((imported.kib - idle) / fileKib).toFixed(2)} × the file | ${imported.seconds.toFixed(1)} s |`);
console.log(`| export of that store | ${mib(exportKib)} MiB output | ${mib(exported.kib - idle)} MiB | ${((exported.kib - idle) / exportKib).toFixed(2)} × the output | ${exported.seconds.toFixed(1)} s |`);
