'use strict';
// Puts the benchmark's data in place: the cases' keys by a .reg import, the scale
// stores through the seeder, and the .reg file the import is timed on.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { seed } = require('./cases');
const { fail } = require('./children');

function regString(text) {
  return `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

// The cases' data as one .reg file, imported in one transaction: seeding through the
// add-on would time thousands of single writes before the benchmark even starts.
function seedCases(tool, store, file) {
  const keys = new Map();
  const put = (key, line) => (keys.get(key) || keys.set(key, []).get(key)).push(line);
  for (const [key, name, text] of seed.strings) put(key, `${name ? regString(name) : '@'}=${regString(text)}`);
  for (const [key, name, value] of seed.dwords) put(key, `${regString(name)}=dword:${value.toString(16).padStart(8, '0')}`);
  for (const { path: key, count } of seed.lists) {
    for (let i = 0; i < count; i++) put(key, `${regString(`Value${String(i).padStart(5, '0')}`)}=${regString(`data of value ${i}`)}`);
  }
  const lines = ['Windows Registry Editor Version 5.00'];
  for (const [key, values] of keys) lines.push('', `[${key}]`, ...values);
  fs.writeFileSync(file, lines.join('\r\n') + '\r\n');
  const run = spawnSync(tool, ['import', file], { env: { ...process.env, REGISTRY_STORE: store }, encoding: 'utf8' });
  if (run.status !== 0) fail('seeding the cases with registry-store import', run);
}

// A store with `keys` leaf keys, made once and kept in cacheDir; returns its directory
// and how long the seeding took (0 when it came from the cache).
function scaleStore(seeder, cacheDir, keys) {
  const store = path.join(cacheDir, `scale-${keys}`);
  const done = path.join(store, '.seeded');
  if (fs.existsSync(done)) return { store, seconds: 0 };
  fs.rmSync(store, { recursive: true, force: true });
  const start = process.hrtime.bigint();
  const run = spawnSync(seeder, [String(keys)], {
    env: { ...process.env, REGISTRY_STORE: store },
    encoding: 'utf8',
  });
  if (run.status !== 0) fail(`seeding ${keys} keys`, run);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  fs.writeFileSync(done, `${seconds}\n`);
  return { store, seconds };
}

// A .reg file of `values` values, a hundred to a key.
function writeImportFile(file, values) {
  const lines = ['Windows Registry Editor Version 5.00', ''];
  for (let i = 0; i < values; i++) {
    if (i % 100 === 0) lines.push('', `[HKEY_CURRENT_USER\\Software\\Import\\K${String(i / 100).padStart(5, '0')}]`);
    lines.push(`"Value${String(i % 100).padStart(2, '0')}"="data of value ${i}"`);
  }
  fs.writeFileSync(file, lines.join('\r\n') + '\r\n');
}

module.exports = { seedCases, scaleStore, writeImportFile };
