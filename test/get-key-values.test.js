'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { freshStore, importReg, hexData } = require('./helpers');

freshStore();
const registry = require('..');
const { getKeyValues, setString, setUInt32 } = registry;

importReg('listing.reg');

test('values list in creation order with their data up to the first zero byte', () => {
  assert.deepEqual(getKeyValues('Software\\Listing'), [
    ['Zeta', '', 'Multi', 'A', 'Zero', 'Expand', 'Binary', 'Crème'],
    ['last letter, first value', 'the unnamed value', 'a', 'A', '', '%HOME%', 'hi', 'brûlée'],
  ]);
});

test('keys that list nothing', () => {
  const cases = [
    ['Software\\Listing\\Empty', [[], []]],
    ['Software\\Listing\\Missing', [[], []]],
    ['HKEY_CURRENT_USER\\Software\\Listing', [['Literal'], ['taken as a subkey']]],
    ['', [['AtRoot'], ['root value']]],
    ['Software\\' + 'x'.repeat(260), [[], []]],
    ['x'.repeat(100000), [[], []]],
  ];
  for (const [path, expected] of cases) {
    assert.deepEqual(getKeyValues(path), expected, path.slice(0, 40));
  }
  assert.deepEqual(getKeyValues(), [[], []]);
});

test('a path of 259 bytes is listed, one of 260 is not', () => {
  const base = 'Software\\';
  const fits = base + 'p'.repeat(259 - base.length);
  const over = base + 'q'.repeat(260 - base.length);
  assert.equal(setString('HKEY_CURRENT_USER\\' + fits, 'v', 'fits'), true);
  assert.equal(setString('HKEY_CURRENT_USER\\' + over, 'v', 'over'), true);
  assert.deepEqual(getKeyValues(fits), [['v'], ['fits']]);
  assert.deepEqual(getKeyValues(over), [[], []]);
});

test('values too large for the buffers are left out of both arrays', () => {
  const key = 'HKEY_CURRENT_USER\\Software\\Oversized';
  importReg(`[${key}]
"Before"="kept"
"Data8191"=${hexData(3, Buffer.alloc(8191, 0x61))}
"Data8192"=${hexData(3, Buffer.alloc(8192, 0x62))}
"${'n'.repeat(254)}"="long name"
"${'m'.repeat(255)}"="too long name"
"After"="kept too"`);
  const [names, data] = getKeyValues('Software\\Oversized');
  assert.deepEqual(names, ['Before', 'Data8191', 'n'.repeat(254), 'After']);
  assert.deepEqual(data, ['kept', 'a'.repeat(8191), 'long name', 'kept too']);
});

test('a rewritten value keeps its place', () => {
  const key = 'HKEY_CURRENT_USER\\Software\\Order';
  for (const name of ['first', 'second', 'third']) setString(key, name, name);
  setUInt32(key, 'first', 0x42);
  setString(key, 'SECOND', 'again');
  assert.deepEqual(getKeyValues('Software\\order'), [
    ['first', 'second', 'third'],
    ['B', 'again', 'third'],
  ]);
});

