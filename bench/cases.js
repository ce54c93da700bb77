'use strict';
// The JavaScript-level cases: the data each one reads or writes, the call it makes,
// and the bare SQLite transaction it is held against (bench/native/sqlite_baseline.cc).

const base = 'Software\\RegistryBench';
const rooted = `HKEY_CURRENT_USER\\${base}`;
const text = 'C:\\Program Files\\Example\\Tool';
const listSizes = [10, 1000, 10000];

// What the seed puts in the store before any case runs. Both hives exist and both have
// Software\Classes, as on a real system, so a miss looks in each of them.
const seed = {
  strings: [
    [`${rooted}\\Tool`, 'InstallDir', text],
    [`${rooted}\\Writes`, 'Text', text],
    [`HKEY_LOCAL_MACHINE\\${base}\\Machine`, 'InstallDir', text],
    ['HKEY_CURRENT_USER\\Software\\Classes\\.registrybench', '', 'RegistryBench.File'],
    ['HKEY_LOCAL_MACHINE\\Software\\Classes\\.registrybench', '', 'RegistryBench.File'],
  ],
  dwords: [[`${rooted}\\Tool`, 'Runs', 42], [`${rooted}\\Writes`, 'Count', 42]],
  lists: listSizes.map((n) => ({ path: `${rooted}\\List${n}`, count: n })),
};

// args is JavaScript source for the call's arguments, with i the call's number; check
// tells whether the add-on's result shows the case ran on the seeded data; sqlite names
// the bare SQLite case the ratio is taken against.
const cases = [
  {
    id: 'getString-hit',
    title: 'getString hit, rooted',
    method: 'getString',
    args: `${JSON.stringify(`${rooted}\\Tool`)}, 'InstallDir', 'none'`,
    check: (r) => r === text,
    sqlite: 'read',
  },
  {
    id: 'getString-miss-unrooted',
    title: 'getString unrooted miss (three roots, one view each)',
    method: 'getString',
    args: `${JSON.stringify(`${base}\\Missing\\Tool`)}, 'InstallDir', 'none'`,
    check: (r) => r === 'none',
    sqlite: 'read',
  },
  {
    id: 'getUInt32-hit',
    title: 'getUInt32 hit, rooted',
    method: 'getUInt32',
    args: `${JSON.stringify(`${rooted}\\Tool`)}, 'Runs', 0`,
    check: (r) => r === 42,
    sqlite: 'read',
  },
  {
    id: 'setString-new',
    title: 'setString, new value',
    method: 'setString',
    args: `${JSON.stringify(`${rooted}\\NewStrings`)}, 'Value' + i, ${JSON.stringify(text)}`,
    check: (r) => r === true,
    sqlite: 'write-new',
  },
  {
    id: 'setString-replace',
    title: 'setString, replacement',
    method: 'setString',
    args: `${JSON.stringify(`${rooted}\\Writes`)}, 'Text', ${JSON.stringify(text)}`,
    check: (r) => r === true,
    sqlite: 'write-replace',
  },
  {
    id: 'setUInt32-new',
    title: 'setUInt32, new value',
    method: 'setUInt32',
    args: `${JSON.stringify(`${rooted}\\NewDwords`)}, 'Value' + i, i`,
    check: (r) => r === true,
    sqlite: 'write-new',
  },
  {
    id: 'setUInt32-replace',
    title: 'setUInt32, replacement',
    method: 'setUInt32',
    args: `${JSON.stringify(`${rooted}\\Writes`)}, 'Count', i`,
    check: (r) => r === true,
    sqlite: 'write-replace',
  },
  ...listSizes.map((n) => ({
    id: `getKeyValues-${n}`,
    title: `getKeyValues, ${n.toLocaleString('en')} values`,
    method: 'getKeyValues',
    args: JSON.stringify(`${base}\\List${n}`),
    check: (r) => Array.isArray(r) && r[0].length === n && r[1].length === n,
    sqlite: 'read',
  })),
];

// Scale: one leaf key per thousand in groups, the hit in the middle, so the path has
// the same depth at every size.
function scaleLayout(keys) {
  const groups = Math.max(1, Math.ceil(keys / 1000));
  const group = String(groups >> 1).padStart(4, '0');
  return {
    keys,
    hitCase: {
      id: `getString-hit-${keys}`,
      title: `getString hit, ${keys.toLocaleString('en')} keys`,
      method: 'getString',
      args: `${JSON.stringify(`HKEY_CURRENT_USER\\Software\\Scale\\G${group}\\K0500`)}, 'InstallDir', 'none'`,
      check: (r) => r === text,
    },
  };
}

module.exports = { cases, seed, text, listSizes, scaleLayout };
