'use strict';
// Puts the benchmark's data in place: the cases' keys through the add-on, the scale
// stores through the seeder, and the .reg file the import is timed on.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { seed } = require('./cases');
const { fail } = require('./children');

function withStore(store, body) {
  const saved = process.env.REGISTRY_STORE;
  process.env.REGISTRY_STORE = store;
  try {
    return body();
  } finally {
    if (saved === undefined) delete process.env.REGISTRY_STORE;
    else process.env.REGISTRY_STORE = saved;
  }
}

function seedCases(registry, store) {
  withStore(store, () => {
    const ok = [];
    for (const [key, name, text] of seed.strings) ok.push(registry.setString(key, name, text));
    for (const [key, name, value] of seed.dwords) ok.push(registry.setUInt32(key, name, value));
    for (const { path: key, count } of seed.lists) {
      for (let i = 0; i < count; i++) {
        ok.push(registry.setString(key, `Value${String(i).padStart(5, '0')}`, `data of value ${i}`));
      }
    }
    if (ok.includes(false)) throw new Error('seeding the cases through the add-on failed');
  });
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

module.exports = { seedCases, scaleStore, writeImportFile, withStore };
