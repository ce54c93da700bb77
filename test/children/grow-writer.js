'use strict';
// Makes a hive grow: adds one key per write, each with a value of about 2 kB, and prints
// the number of each write as soon as it returns true (a printed write is an
// acknowledged one). Stops at the first write that returns false, printing "false N".
//   grow-writer.js write ROOT TAG COUNT
// Checks what writers left: every write 0..N-1 (or FROM..N-1) of each TAG reads back
// exactly, and the hive still takes a write. Prints { bad, checked, write, readBack }.
//   grow-writer.js check ROOT TAG:N|TAG:FROM:N [...]
// `node --test test/` runs every file under test/, this one too, without arguments:
// then it does nothing.
if (process.argv.length < 5) process.exit(0);

const fs = require('fs');
const path = require('path');
const r = require(path.resolve(__dirname, '..', '..'));

const [mode, root, ...rest] = process.argv.slice(2);
const keyOf = (tag, i) => `${root}\\Software\\Grow\\${tag}\\K${i}`;
const valueOf = (tag, i) => `${tag}:${i}:`.padEnd(2000, 'x');

if (mode === 'write') {
  const [tag, count] = [rest[0], Number(rest[1])];
  for (let i = 0; i < count; ++i) {
    if (!r.setString(keyOf(tag, i), 'v', valueOf(tag, i))) {
      fs.writeSync(1, `false ${i}\n`);
      break;
    }
    fs.writeSync(1, `${i}\n`);
  }
} else {
  const bad = [];
  let checked = 0;
  for (const item of rest) {
    const [tag, ...range] = item.split(':');
    const [from, n] = range.length === 1 ? [0, Number(range[0])] : range.map(Number);
    for (let i = from; i < n; ++i, ++checked) {
      const got = r.getString(keyOf(tag, i), 'v', 'default');
      if (got !== valueOf(tag, i) && bad.length < 5) bad.push(`${tag} ${i}: ${got.slice(0, 20)}`);
    }
  }
  const write = r.setString(`${root}\\Software\\Grow`, 'after', 'written');
  const readBack = r.getString(`${root}\\Software\\Grow`, 'after', 'default');
  console.log(JSON.stringify({ bad, checked, write, readBack }));
}
