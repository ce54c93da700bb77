'use strict';
// Builds the conformance driver twice from the project's source lists: for Windows
// with mingw (run under Wine) and natively against our own store.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, mingw, have, nativeProgram, windowsProgram } = require('../../scripts/programs');

const outDir = path.join(root, 'build', 'conformance');
const driverSources = [
  'test/conformance/driver.cc',
  'test/conformance/scenario_line.cc',
  'test/conformance/result_format.cc',
  'test/conformance/registry_dump.cc',
];
const flags = ['-std=c++17', '-Wall', '-Wextra', '-O1'];

// Returns { ok, output, diagnostics }; diagnostics holds every warning.
function compile(program, output) {
  if (program.error) return { output, ok: false, diagnostics: program.error };
  fs.mkdirSync(outDir, { recursive: true });
  const run = spawnSync(program.command, program.args, { cwd: root, encoding: 'utf8' });
  if (run.error) return { output, ok: false, diagnostics: run.error.message };
  return { output, ok: run.status === 0, diagnostics: run.stderr };
}

function buildWindows() {
  const output = path.join(outDir, 'driver.exe');
  return compile(windowsProgram(driverSources, flags, output), output);
}

function buildNative() {
  const output = path.join(outDir, 'driver');
  return compile(nativeProgram(driverSources, flags, output), output);
}

// The program that tells which BMP units are one name (unit_classes.cc), both ways.
function buildUnitClasses() {
  const sources = ['test/conformance/unit_classes.cc'];
  const exe = path.join(outDir, 'unit_classes.exe');
  const native = path.join(outDir, 'unit_classes');
  return [compile(windowsProgram(sources, flags, exe), exe), compile(nativeProgram(sources, flags, native), native)];
}

module.exports = { buildWindows, buildNative, buildUnitClasses, have, mingw, root, outDir };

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
