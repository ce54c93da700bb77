'use strict';
// Builds the conformance driver twice from the project's source lists: for Windows
// with mingw (run under Wine) and natively against our own store.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..', '..');
const outDir = path.join(root, 'build', 'conformance');
const driverSources = [
  'test/conformance/driver.cc',
  'test/conformance/scenario_line.cc',
  'test/conformance/result_format.cc',
  'test/conformance/registry_dump.cc',
];
const mingw = 'x86_64-w64-mingw32-g++';
const warnings = ['-std=c++17', '-Wall', '-Wextra'];

function sourceLists() {
  return JSON.parse(fs.readFileSync(path.join(root, 'sources.gypi'), 'utf8')).variables;
}

function have(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
}

function compile(compiler, args) {
  fs.mkdirSync(outDir, { recursive: true });
  const run = spawnSync(compiler, args, { cwd: root, encoding: 'utf8' });
  if (run.error) return { ok: false, diagnostics: run.error.message };
  return { ok: run.status === 0, diagnostics: run.stderr };
}

// Returns { ok, output, diagnostics }; diagnostics holds every warning.
function buildWindows() {
  const lists = sourceLists();
  const output = path.join(outDir, 'driver.exe');
  const sources = [...lists.core_sources, ...lists.windows_sources, ...driverSources];
  return { output, ...compile(mingw, [...warnings, '-O1', '-static', '-I.', ...sources, '-o', output, '-ladvapi32']) };
}

function pkgConfig(flag) {
  const run = spawnSync('pkg-config', [flag, 'sqlite3'], { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim().split(/\s+/).filter(Boolean) : null;
}

function buildNative() {
  const lists = sourceLists();
  const output = path.join(outDir, 'driver');
  const store = [...lists.store_sources, ...lists.watch_sources_linux];
  const missing = store.filter((file) => !fs.existsSync(path.join(root, file)));
  if (missing.length) return { output, ok: false, diagnostics: `missing ${missing.join(', ')}` };
  const cflags = pkgConfig('--cflags');
  const libs = pkgConfig('--libs');
  if (!cflags || !libs) return { output, ok: false, diagnostics: 'pkg-config finds no sqlite3' };
  const sources = [...lists.core_sources, ...store, ...driverSources];
  return { output, ...compile('g++', [...warnings, '-O1', '-I.', ...cflags, ...sources, '-o', output, ...libs]) };
}

module.exports = { buildWindows, buildNative, have, mingw, root, outDir };

// `node test/conformance/build.js all`. Without an argument nothing runs: the test
// runner loads every file under test/.
if (require.main === module && process.argv[2] === 'all') {
  let failed = false;
  for (const [label, build] of [['windows', buildWindows], ['native', buildNative]]) {
    const result = build();
    console.log(`${label}: ${result.ok ? result.output : 'failed'}`);
    process.stdout.write(result.diagnostics || '');
    failed = failed || !result.ok;
  }
  process.exit(failed ? 1 : 0);
}
