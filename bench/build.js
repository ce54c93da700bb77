'use strict';
// Builds what the benchmark runs and the package never ships: the call baseline add-on,
// the bare SQLite baseline, the store seeder, the change check's timing, the two name
// folds' timing and the services benchmark, natively and for Windows. Source lists come from
// sources.gypi, so the programs run the same store code as the add-on.
const fs = require('fs');
const path = require('path');
const { nodeGypScript, nodeGypArgs } = require('../scripts/build.js');
const { root, have, nativeProgram, windowsProgram } = require('../scripts/programs');
const { spawn } = require('child_process');

const outDir = path.join(root, 'build', 'bench');
const flags = ['-std=c++17', '-Wall', '-Wextra', '-O3'];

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

function build(program, output) {
  if (program.error) return Promise.resolve({ ok: false, output, diagnostics: program.error });
  return run(program.command, program.args, output);
}

// A program on our store: its own sources, plus the store's when it uses the services.
function native(name, ownSources, options) {
  const output = path.join(outDir, name);
  return build(nativeProgram(ownSources, flags, output, options), output);
}

function windows(name, ownSources) {
  const output = path.join(outDir, `${name}.exe`);
  return build(windowsProgram(ownSources, flags, output), output);
}

// The call baseline, a separate add-on so the package's exports stay its five functions.
function callBaselineAddon() {
  const output = path.join(__dirname, 'build', 'Release', 'call_baseline.node');
  const script = nodeGypScript();
  if (!script) return Promise.resolve({ ok: false, output, diagnostics: 'node-gyp not found' });
  const args = [script, ...nodeGypArgs(['rebuild', `--directory=${__dirname}`])];
  return run(process.execPath, args, output);
}

const nativeDir = 'bench/native';
const targets = {
  callBaseline: () => callBaselineAddon(),
  servicesStore: () => native('services_bench', [`${nativeDir}/services_bench.cc`], { withStore: true }),
  servicesWine: () => windows('services_bench', [`${nativeDir}/services_bench.cc`]),
  seedStore: () => native('seed_store', [`${nativeDir}/seed_store.cc`], { withStore: true }),
  changeCheck: () => native('change_check', [`${nativeDir}/change_check.cc`], { withStore: true }),
  nameFold: () => native('name_fold', [`${nativeDir}/name_fold.cc`], { withStore: true }),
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
