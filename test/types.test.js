'use strict';
// The typings as a TypeScript user compiles against them: the package installed by its
// name, strict, and no default import made up for a module that has none.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, skipUnlessRequired } = require('./helpers');

const { name } = require('../package.json');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-types-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
fs.mkdirSync(path.join(scratch, 'node_modules'));
fs.symlinkSync(root, path.join(scratch, 'node_modules', name));

function typescript(t) {
  try {
    return require.resolve('typescript/bin/tsc');
  } catch {
    skipUnlessRequired(t, 'typescript not installed (npm install)');
    return null;
  }
}

// Compiles files ({ name: source }) with these module settings; returns tsc's output.
function compile(tsc, dir, module, moduleResolution, files) {
  const project = path.join(scratch, dir);
  fs.mkdirSync(project);
  fs.symlinkSync(path.join(scratch, 'node_modules'), path.join(project, 'node_modules'));
  for (const [file, source] of Object.entries(files)) fs.writeFileSync(path.join(project, file), source);
  fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { module, moduleResolution, strict: true, noEmit: true, types: [],
                       esModuleInterop: false, allowSyntheticDefaultImports: false },
    files: Object.keys(files),
  }));
  const result = spawnSync(process.execPath, [tsc, '-p', project], { encoding: 'utf8' });
  return { status: result.status, output: result.stdout + result.stderr };
}

const esm = `
import registry, { getString, setUInt32 } from '${name}';
import * as named from '${name}';
import { importReg, exportReg, clear, temporaryStore } from '${name}/store';
const dir: string = temporaryStore();
importReg('Windows Registry Editor Version 5.00\\n');
importReg(new Uint8Array([0xff, 0xfe]));
const text: string = exportReg('HKCU\\\\Software');
clear();
clear('HKCU');
const ok: boolean = setUInt32('HKEY_CURRENT_USER\\\\Software\\\\T', 'n', -1);
const runs: number = registry.getUInt32('Software\\\\T', 'n', 0);
const same: typeof getString = named.default.getString;
export { dir, text, ok, runs, same };
`;

test('the ES module entry has a default export, under nodenext and bundler resolution', (t) => {
  const tsc = typescript(t);
  if (!tsc) return;
  for (const [module, resolution] of [['nodenext', 'nodenext'], ['esnext', 'bundler'], ['preserve', 'bundler']]) {
    const { status, output } = compile(tsc, `esm-${resolution}-${module}`, module, resolution, { 'app.mts': esm });
    assert.equal(status, 0, `${module}/${resolution}: ${output}`);
  }
});

test('CommonJS takes the package and the helper with require', (t) => {
  const tsc = typescript(t);
  if (!tsc) return;
  const { status, output } = compile(tsc, 'cjs', 'nodenext', 'nodenext', { 'app.cts': `
import registry = require('${name}');
import store = require('${name}/store');
const runs: number = registry.getUInt32('Software\\\\T', 'n', 0);
store.clear('HKLM');
export = runs;
` });
  assert.equal(status, 0, output);
});

test('the typings refuse what the functions do not take', (t) => {
  const tsc = typescript(t);
  if (!tsc) return;
  const { status, output } = compile(tsc, 'wrong', 'nodenext', 'nodenext', { 'wrong.mts': `
import { importReg, exportReg } from '${name}/store';
import registry from '${name}';
importReg(5);
const n: number = exportReg('HKCU');
registry.setString('HKEY_CURRENT_USER\\\\Software\\\\T');
` });
  assert.notEqual(status, 0);
  for (const line of ['wrong.mts(4,', 'wrong.mts(5,', 'wrong.mts(6,']) assert.ok(output.includes(line), output);
});
