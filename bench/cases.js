'use strict';
// The JavaScript-level cases: the data each one reads or writes, the call it makes,
// and the bare SQLite transaction it is held against (bench/native/sqlite_baseline.cc).

const base = 'Software\\RegistryBench';
const rooted = `HKEY_CURRENT_USER\\${base}`;
const text = 'C:\\Program Files\\Example\\Tool';
// What a replacement writes in turn with text, so that each write changes the data;
// as long as text, like the bare baseline's.
const otherText = 'D:\\Program Files\\Example\\Tool';
const listSizes = [10, 1000, 10000];

// What the seed puts in the store before any case runs. Both hives exist and both have
// Software\Classes, as on a real system, so a miss looks in each of them.
const seed = {
  strings: [
    [`${rooted}\\Tool`, 'InstallDir', text],
    [`${rooted}\\Writes`, 'Text', text],
    [`${rooted}\\Writes`, 'Same', text],
    [`HKEY_LOCAL_MACHINE\\${base}\\Machine`, 'InstallDir', text],
    ['HKEY_CURRENT_USER\\Software\\Classes\\.registrybench', '', 'RegistryBench.File'],
    ['HKEY_LOCAL_MACHINE\\Software\\Classes\\.registrybench', '', 'RegistryBench.File'],
  ],
  dwords: [[`${rooted}\\Tool`, 'Runs', 42], [`${rooted}\\Writes`, 'Count', 42], [`${rooted}\\Writes`, 'Fixed', 42]],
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
    title: 'setString, replacement with other data',
    method: 'setString',
    args: `${JSON.stringify(`${rooted}\\Writes`)}, 'Text', (i & 1 ? ${JSON.stringify(otherText)} : ${JSON.stringify(text)})`,
    check: (r) => r === true,
    sqlite: 'write-replace',
  },
  {
    id: 'setString-replace-same',
    title: 'setString, replacement with the same bytes',
    method: 'setString',
    args: `${JSON.stringify(`${rooted}\\Writes`)}, 'Same', ${JSON.stringify(text)}`,
    check: (r) => r === true,
    sqlite: 'write-replace-same',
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
    title: 'setUInt32, replacement with other data',
    method: 'setUInt32',
    args: `${JSON.stringify(`${rooted}\\Writes`)}, 'Count', i`,
    check: (r) => r === true,
    sqlite: 'write-replace',
  },
  {
    id: 'setUInt32-replace-same',
    title: 'setUInt32, replacement with the same bytes',
    method: 'setUInt32',
    args: `${JSON.stringify(`${rooted}\\Writes`)}, 'Fixed', 42`,
    check: (r) => r === true,
    sqlite: 'write-replace-same',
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

// Hits spread over a large hive (the scale store of largeHiveKeys keys): its paths in
// P, and the order they are read in as indexes into P, repeated: C a cycle of 8,192
// distinct keys spread over the hive, Z 2^20 draws of a Zipf distribution (s = 1) over
// every key, the ranks given to keys in a scattered order. Both are made in the
// benchmark's process (largeHiveGlobals) so the call baseline indexes them the same way.
// Each batch is timed right after a warm-up of warmup calls: the figures are of hits,
// not of the first reads that fill the cache. Both cases read one store in one process,
// so the cycle's timed batches meet the cache the Zipf draws filled. The Zipf warm-up
// takes all the draws once, since a batch after 2^17 draws still met keys for the first
// time (a third slower than after 2^19 or 2^21).
const largeHiveKeys = 100000;
const cycleKeys = 8192;
const zipfDraws = 1 << 20;

function scalePath(index) {
  const group = String(Math.floor(index / 1000)).padStart(4, '0');
  const key = String(index % 1000).padStart(4, '0');
  return `HKEY_CURRENT_USER\\Software\\Scale\\G${group}\\K${key}`;
}

function largeHiveGlobals(keys = largeHiveKeys) {
  const P = Array.from({ length: keys }, (_, i) => scalePath(i));
  // 12,289 and 7,919 are primes that divide no power of ten: the steps visit every key.
  const C = Int32Array.from({ length: cycleKeys }, (_, j) => (j * 12289) % keys);
  const cdf = new Float64Array(keys);
  let total = 0;
  for (let r = 0; r < keys; r++) cdf[r] = total += 1 / (r + 1);
  let seed = 0x9e3779b9;
  const random = () => {  // mulberry32: the same draws in every run
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const Z = new Int32Array(zipfDraws);
  for (let d = 0; d < zipfDraws; d++) {
    const u = random() * total;
    let lo = 0, hi = keys - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cdf[mid] < u) lo = mid + 1; else hi = mid;
    }
    Z[d] = (lo * 7919) % keys;
  }
  return { P, C, Z };
}

const largeHiveCases = [
  {
    id: 'getString-hit-cycle',
    title: `getString hit, ${largeHiveKeys.toLocaleString('en')}-key hive, a cycle of ${cycleKeys.toLocaleString('en')} keys`,
    method: 'getString',
    args: `bench.P[bench.C[i & ${cycleKeys - 1}]], 'InstallDir', 'none'`,
    warmup: 2 * cycleKeys,
    check: (r) => r === text,
    sqlite: 'read',
  },
  {
    id: 'getString-hit-zipf',
    title: `getString hit, ${largeHiveKeys.toLocaleString('en')}-key hive, Zipf (s = 1) over every key`,
    method: 'getString',
    args: `bench.P[bench.Z[i & ${zipfDraws - 1}]], 'InstallDir', 'none'`,
    warmup: zipfDraws,
    check: (r) => r === text,
    sqlite: 'read',
  },
];

module.exports = { cases, largeHiveCases, largeHiveKeys, largeHiveGlobals, seed, text, listSizes, scaleLayout };
