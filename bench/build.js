'use strict';
// Builds what the benchmark runs and the package never ships: the no-op add-on (the
// call baseline), the bare SQLite baseline, the store seeder, the change check's
// timing and the services benchmark, natively and for Windows. Source lists come from
// sources.gypi, so the programs run the same store code as the add-on.
const fs = require('fs');
const path = require('path');
const { nodeGypScript, nodeGypArgs } = require('../scripts/build.js');
const { spawn, spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const outDir = path.join(root, 'build', 'bench');
const mingw = 'x86_64-w64-mingw32-g++';
const flags = ['-std=c++17', '-Wall', '-Wextra', '-O3', '-I.'];

function sourceLists() {
  return JSON.parse(fs.readFileSync(path.join(root, 'sources.gypi'), 'utf8')).variables;
}

function have(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
}

function pkgConfig(flag) {
  const run = spawnSync('pkg-config', [flag, 'sqlite3'], { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim().split(/\s+/).filter(Boolean) : null;
}

// Resolves to { ok, output, diagnostics }.
function run(command, args, output) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd: root });
    let diagnostics = '';
    child.stdout.on('data', (d) => (diagnostics += d));
    child.stderr.on('data', (d) => (diagnostics += d));
    child.on('error', (e) => resolve({ ok: false, output, diagnostics: e.message }));
    child.on('close', (status) => resolve({ ok: status === 0, output, diagnostics }));
  });
}

function missingFiles(files) {
  return files.filter((file) => !fs.existsSync(path.join(root, file)));
}

function failed(output, diagnostics) {
  return Promise.resolve({ ok: false, output, diagnostics });
}

// A program on our store: its own sources, plus the store's when it uses the services.
function native(name, ownSources, { withStore }) {
  const output = path.join(outDir, name);
  const lists = sourceLists();
  const sources = [...ownSources, ...(withStore ? [...lists.core_sources, ...lists.store_sources, ...lists.watch_sources_linux] : [])];
  const missing = missingFiles(sources);
  if (missing.length) return failed(output, `missing ${missing.join(', ')}`);
  const cflags = pkgConfig('--cflags');
  const libs = pkgConfig('--libs');
  if (!cflags || !libs) return failed(output, 'pkg-config finds no sqlite3');
  return run('g++', [...flags, ...cflags, ...sources, '-o', output, ...libs], output);
}

function windows(name, ownSources) {
  const output = path.join(outDir, `${name}.exe`);
  if (!have(mingw)) return failed(output, `${mingw} not installed`);
  const lists = sourceLists();
  const sources = [...ownSources, ...lists.core_sources, ...lists.windows_sources];
  return run(mingw, [...flags, '-static', ...sources, '-o', output, '-ladvapi32'], output);
}

// The call baseline, a separate add-on so the package's exports stay its five functions.
function noopAddon() {
  const output = path.join(__dirname, 'build', 'Release', 'noop.node');
  const script = nodeGypScript();
  if (!script) return failed(output, 'node-gyp not found');
  const args = [script, ...nodeGypArgs(['rebuild', `--directory=${__dirname}`])];
  return run(process.execPath, args, output);
}

const nativeDir = 'bench/native';
const targets = {
  noop: () => noopAddon(),
  servicesStore: () => native('services_bench', [`${nativeDir}/services_bench.cc`], { withStore: true }),
  servicesWine: () => windows('services_bench', [`${nativeDir}/services_bench.cc`]),
  seedStore: () => native('seed_store', [`${nativeDir}/seed_store.cc`], { withStore: true }),
  changeCheck: () => native('change_check', [`${nativeDir}/change_check.cc`], { withStore: true }),
  sqliteBaseline: () => native('sqlite_baseline', [`${nativeDir}/sqlite_baseline.cc`], { withStore: false }),
};

// Builds the targets one after another (the machine may have two cores); resolves to
// { name: { ok, output, diagnostics } }.
async function buildAll() {
  fs.mkdirSync(outDir, { recursive: true });
  const results = {};
  for (const [name, build] of Object.entries(targets)) results[name] = await build();
  return results;
}

module.exports = { buildAll, have, root, outDir };

if (require.main === module) {
  buildAll().then((results) => {
    let ok = true;
    for (const [name, result] of Object.entries(results)) {
      if (result.diagnostics) process.stderr.write(result.diagnostics);
      console.log(`${name}: ${result.ok ? path.relative(root, result.output) : 'failed'}`);
      ok = ok && result.ok;
    }
    process.exit(ok ? 0 : 1);
  });
}
