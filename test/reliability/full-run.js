'use strict';
// The full-size reliability runs, for docs/reliability.md: 8 processes x 10,000 calls,
// 50 kills of a writer and of an import, 200 kills of a writer inside checkpoints of a
// growing hive, each fuzz harness for FUZZ_SECONDS (300), 10^6 calls of each function
// for the resident set, and 10^6 rounds of each function's services for the C heap.
// Prints the figures as Markdown.
//   node test/reliability/full-run.js [load|crash|grow|fuzz|memory|heap ...]
// `node --test test/` runs every file under test/, this one too: not then.
if (process.env.NODE_TEST_CONTEXT) process.exit(0);

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..', '..');
const only = process.argv.slice(2);
const runs = {
  load: { file: 'load.test.js', env: { REGISTRY_LOAD_PROCESSES: '8', REGISTRY_LOAD_OPS: '10000' } },
  crash: { file: 'crash.test.js', env: { REGISTRY_CRASH_KILLS: '50' } },
  grow: { file: 'store-files.test.js', only: 'killed inside a checkpoint', env: { REGISTRY_CHECKPOINT_KILLS: '200' } },
  fuzz: { file: 'fuzz.test.js', env: { REGISTRY_FUZZ_SECONDS: process.env.FUZZ_SECONDS || '300' } },
};

function machine() {
  const lscpu = spawnSync('lscpu', [], { encoding: 'utf8' }).stdout || '';
  const model = (/^Model name:\s*(.+)$/m.exec(lscpu) || [])[1] || os.cpus()[0].model;
  const nproc = (spawnSync('nproc', [], { encoding: 'utf8' }).stdout || '').trim() || os.cpus().length;
  const sqlite = (spawnSync('sqlite3', ['-version'], { encoding: 'utf8' }).stdout || '').split(' ')[0];
  return `${model}, nproc ${nproc}, ${os.platform()} ${os.release()}, Node ${process.version}, SQLite ${sqlite}`;
}

const out = [`Run of ${new Date().toISOString().slice(0, 10)} on ${machine()}.`, ''];
let failed = false;
for (const [name, run] of Object.entries(runs)) {
  if (only.length && !only.includes(name)) continue;
  const began = Date.now();
  const pattern = run.only ? [`--test-name-pattern=${run.only}`] : [];
  const result = spawnSync(process.execPath, ['--test', ...pattern, path.join(root, 'test', run.file)], {
    cwd: root,
    env: { ...process.env, ...run.env },
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  const ok = result.status === 0;
  failed = failed || !ok;
  const notes = result.stdout.split('\n').filter((l) => /^\s*# /.test(l) && !/^# (Subtest:|tests|suites|pass|fail|cancelled|skipped|todo|duration_ms) /.test(l.trim()));
  out.push(`- ${name} (${Object.entries(run.env).map(([k, v]) => `${k}=${v}`).join(' ')}): ${ok ? 'passed' : 'FAILED'} in ${Math.round((Date.now() - began) / 1000)} s`);
  for (const note of notes) out.push(`  - ${note.trim().slice(2)}`);
  if (!ok) out.push('', '```', result.stdout.split('\n').filter((l) => /error|not ok/.test(l)).slice(0, 20).join('\n'), '```');
}
// Each function in a process and a store of its own, so that no case inherits the
// engine heap another left behind.
if (!only.length || only.includes('memory')) {
  const cases = ['getString', 'getString-missing', 'getUInt32', 'getKeyValues', 'setString', 'setUInt32'];
  const measure = (name) => {
    const store = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-memory-'));
    const result = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, '..', 'children', 'memory.js'), '1000000', '1000000', name], {
      env: { ...process.env, REGISTRY_STORE: path.join(store, 'store') },
      encoding: 'utf8',
    });
    fs.rmSync(store, { recursive: true, force: true });
    if (result.status !== 0) throw new Error(`${name}: ${result.stderr}`);
    return `${(JSON.parse(result.stdout)[name].rss / 1024).toFixed(0)} KiB`;
  };
  out.push('- resident set growth over 10^6 calls after as many to warm up, each in a process of its own',
    '  (the baseline: the same calls to JavaScript stand-ins):');
  for (const name of cases) {
    try {
      out.push(`  - ${name}: ${measure(name)}, baseline ${measure(`${name}:baseline`)}`);
    } catch (error) {
      failed = true;
      out.push(`  - FAILED ${error.message}`);
    }
  }
}
// The services alone, without the engine: the C heap in use before and after.
if (!only.length || only.includes('heap')) {
  const built = spawnSync('sh', [path.join(root, 'test', 'native', 'build.sh'), 'heap_growth'], { cwd: root, encoding: 'utf8' });
  const store = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-heap-'));
  const result = built.status === 0
    ? spawnSync(path.join(root, 'build', 'native', 'heap_growth'), ['1000000'], {
      env: { ...process.env, REGISTRY_STORE: path.join(store, 'store') },
      encoding: 'utf8',
    })
    : built;
  fs.rmSync(store, { recursive: true, force: true });
  const ok = result.status === 0;
  failed = failed || !ok;
  out.push(`- C heap in use over 10^6 rounds of each function's services after 10^5 (heap_growth)${ok ? ':' : ': FAILED'}`);
  for (const line of (ok ? result.stdout : result.stderr).trim().split('\n')) out.push(`  - ${line}`);
}
console.log(out.join('\n'));
process.exit(failed ? 1 : 0);
