'use strict';
// Writes until it is killed, alternating between the two hives, and prints the number
// of each write as soon as it returns true: a printed write is an acknowledged one.
// argv: round (kept in every value, so rounds tell apart), names per hive.
// `node --test test/` runs every file under test/, this one too, without arguments:
// then it does nothing.
if (process.argv.length < 4) process.exit(0);

const fs = require('fs');
const path = require('path');
const r = require(path.resolve(__dirname, '..', '..'));

const [round, names] = process.argv.slice(2).map(Number);
for (let i = 0; ; ++i) {
  const name = Math.floor(i / 2) % names;
  const ok = i % 2 === 0
    ? r.setString('HKEY_CURRENT_USER\\Software\\Crash', `s${name}`, `${round}:${i}`)
    : r.setUInt32('HKEY_LOCAL_MACHINE\\Software\\Crash', `n${name}`, round * 2 ** 22 + i);
  fs.writeSync(1, ok ? `${i}\n` : `false ${i}\n`);
}
