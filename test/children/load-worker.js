'use strict';
// One of several processes hammering the same store at once. Mixed calls on values
// private to this worker and values every worker shares; a read of a private value
// must give exactly what this worker last wrote, and no write may return false.
// argv: worker number, operations, start time (ms since the epoch, to begin together).
// Prints { problems, private, shared }: the last value written per name.
// `node --test test/` runs every file under test/, this one too, without arguments:
// then it does nothing.
if (process.argv.length < 5) process.exit(0);

const path = require('path');
const r = require(path.resolve(__dirname, '..', '..'));

const [worker, operations, startAt] = process.argv.slice(2).map(Number);
const own = `HKEY_CURRENT_USER\\Software\\Load\\Worker${worker}`;
const sharedUser = 'HKEY_CURRENT_USER\\Software\\Load\\Shared';
const sharedMachine = 'HKEY_LOCAL_MACHINE\\Software\\Load\\Shared';
const names = 16;

let state = 0x9e3779b9 ^ (worker * 7919);
const random = (n) => {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  return (state >>> 0) % n;
};

const problems = [];
const lastPrivate = {}; // "s3" / "n3" -> value
const lastShared = {}; // "user s3" / "machine n3" -> value
const problem = (text) => problems.length < 20 && problems.push(text);

while (Date.now() < startAt);

for (let i = 0; i < operations; ++i) {
  const k = random(names);
  const stamp = `w${worker}:${i}`;
  const number = worker * 1e6 + i;
  switch (random(8)) {
    case 0:
      if (!r.setString(own, `s${k}`, stamp)) problem(`setString ${own} s${k} returned false`);
      else lastPrivate[`s${k}`] = stamp;
      break;
    case 1:
      if (!r.setUInt32(own, `n${k}`, number)) problem(`setUInt32 ${own} n${k} returned false`);
      else lastPrivate[`n${k}`] = number;
      break;
    case 2:
      if (!r.setString(sharedUser, `s${k}`, stamp)) problem(`setString shared s${k} returned false`);
      else lastShared[`user s${k}`] = stamp;
      break;
    case 3:
      if (!r.setUInt32(sharedMachine, `n${k}`, number)) problem(`setUInt32 shared n${k} returned false`);
      else lastShared[`machine n${k}`] = number;
      break;
    case 4: {
      const want = lastPrivate[`s${k}`] ?? 'none';
      const got = r.getString(own, `s${k}`, 'none');
      if (got !== want) problem(`getString own s${k}: ${got}, wrote ${want}`);
      break;
    }
    case 5: {
      const want = lastPrivate[`n${k}`] ?? -1;
      const got = r.getUInt32(own, `n${k}`, -1);
      if (got !== want) problem(`getUInt32 own n${k}: ${got}, wrote ${want}`);
      break;
    }
    case 6: {
      // Shared values change under us; only their form can be checked.
      const s = r.getString('Software\\Load\\Shared', `s${k}`, 'none');
      const n = r.getUInt32(sharedMachine, `n${k}`, -1);
      if (!/^(none|w\d+:\d+)$/.test(s)) problem(`getString shared s${k}: ${s}`);
      if (n !== -1 && (n < 0 || n % 1e6 >= operations)) problem(`getUInt32 shared n${k}: ${n}`);
      break;
    }
    default: {
      const [listed, data] = r.getKeyValues(`Software\\Load\\Worker${worker}`);
      const seen = Object.fromEntries(listed.map((name, j) => [name, data[j]]));
      for (const [name, value] of Object.entries(lastPrivate)) {
        if (name.startsWith('s') && seen[name] !== value) problem(`getKeyValues ${name}: ${seen[name]}, wrote ${value}`);
      }
    }
  }
}

process.stdout.write(JSON.stringify({ problems, private: lastPrivate, shared: lastShared }));
