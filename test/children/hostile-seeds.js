'use strict';
// What the hostile-input test puts in the store before it reads: for every text an
// argument converts to, a value of that name, and a key of that name with one value,
// so a read shows which text the add-on looked for.
const h = require('./hostile-values');

const base = 'HKEY_CURRENT_USER\\Software\\Hostile';
const readPath = `${base}\\Read`;
const numbersPath = `${base}\\Numbers`;
const listPath = 'Software\\Hostile\\List';
const writePath = (id) => `${base}\\Write${id}`;

// strings and numbers: Map of key path -> Map of value name -> data.
function seeds() {
  const strings = new Map([[readPath, new Map()], ['HKEY_CURRENT_USER\\' + listPath, new Map()]]);
  const numbers = new Map([[numbersPath, new Map()]]);
  strings.get('HKEY_CURRENT_USER\\' + listPath).set('first', 'one').set('second', 'two');
  let n = 100;
  for (const [, value] of h.values) {
    const text = h.asText(value);
    if ('error' in text) continue;
    const t = text.value;
    if (t.length <= 1000) {
      strings.get(readPath).set(t, 'name:' + t);
      numbers.get(numbersPath).set(t, n++);
    }
    const key = h.rooted(t) ? t : 'HKEY_CURRENT_USER\\' + t;
    if (t !== '' && (t.length <= 1000 || h.rooted(t)) && h.writablePath(key)) {
      strings.set(key, new Map([['v', 'path:' + t.length]]));
    }
  }
  return { strings, numbers };
}

const quoted = (s) => `"${s.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
const dword = (n) => 'dword:' + (n >>> 0).toString(16).padStart(8, '0');

// The seeds as .reg text.
function seedText() {
  const { strings, numbers } = seeds();
  const lines = [];
  const key = (p, values, format) => {
    lines.push(`[${p}]`);
    for (const [name, data] of values) lines.push(`${name === '' ? '@' : quoted(name)}=${format(data)}`);
    lines.push('');
  };
  for (const [p, values] of strings) key(p, values, quoted);
  for (const [p, values] of numbers) key(p, values, dword);
  return lines.join('\n');
}

module.exports = { seeds, seedText, readPath, numbersPath, listPath, writePath, base };
