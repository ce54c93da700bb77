'use strict';
// How much memory stays taken over many calls of each function, after a warm-up and a
// full collection on each side. Run with --expose-gc, in a process of its own:
//   node --expose-gc test/children/memory.js CALLS [WARMUP] [case,case...]
// Prints { case: { rss, heap } } in bytes of growth: rss the whole resident set; heap
// the resident part of the C heap (glibc's main arena, [heap] in /proc/self/smaps,
// null where there is none), where the add-on and the store allocate and where the
// engine's own heap is not. REGISTRY_STORE should name a scratch store.
// `node --test test/` runs every file under test/, this one too, without arguments:
// then it does nothing.
if (process.argv.length < 3) process.exit(0);

const fs = require('fs');
const path = require('path');
const r = require(path.resolve(__dirname, '..', '..'));

const calls = Number(process.argv[2]);
const warmup = Number(process.argv[3]) || Math.min(calls, 1e5);
const key = 'HKEY_CURRENT_USER\\Software\\Memory';
for (let i = 0; i < 8; ++i) r.setString(key, `v${i}`, `value ${i} `.repeat(8));
r.setUInt32(key, 'n', 42);

// The engine's own share: the same calls, arguments and loop against JavaScript
// stand-ins, as case "NAME:baseline".
const standIn = {
  getString: () => 'default',
  getUInt32: () => 0,
  getKeyValues: () => [[], []],
  setString: () => true,
  setUInt32: () => true,
};

// Each call as an application makes it, with varying text.
const calling = (api) => ({
  getString: (i) => api.getString(key, `v${i & 7}`, 'default'),
  'getString-missing': (i) => api.getString(`Software\\Missing${i & 1023}`, 'x', 'default'),
  getUInt32: (i) => api.getUInt32('Software\\Memory', 'n', i),
  getKeyValues: () => api.getKeyValues('Software\\Memory'),
  setString: (i) => api.setString(key, 'written', `text ${i}`),
  setUInt32: (i) => api.setUInt32(key, 'counter', i),
});
const cases = calling(r);
for (const [name, call] of Object.entries(calling(standIn))) cases[`${name}:baseline`] = call;
const chosen = process.argv[4] ? process.argv[4].split(',') : Object.keys(cases);

function heapResident() {
  let smaps;
  try {
    smaps = fs.readFileSync('/proc/self/smaps', 'utf8');
  } catch {
    return null;
  }
  const at = smaps.indexOf(' [heap]\n');
  if (at < 0) return null;
  return Number(/\nRss:\s+(\d+) kB/.exec(smaps.slice(at))[1]) * 1024;
}

const growth = {};
for (const name of chosen) {
  const call = cases[name];
  for (let i = 0; i < warmup; ++i) call(i);
  heapResident(); // the reading's own buffers, before the count starts
  global.gc();
  const rss = process.memoryUsage.rss();
  const heap = heapResident();
  for (let i = 0; i < calls; ++i) call(i);
  global.gc();
  growth[name] = { rss: process.memoryUsage.rss() - rss, heap: heap === null ? null : heapResident() - heap };
}
process.stdout.write(JSON.stringify(growth));
