'use strict';
// How arguments convert, for every function: the engine's string form for text, ToInt32
// for numbers, U+0000 cutting text, and conversions that throw.
const test = require('node:test');
const assert = require('node:assert/strict');
const { freshStore, importReg } = require('./helpers');

freshStore();
const registry = require('..');
const { getString } = registry;

test('arguments convert through the engine string form', () => {
  const key = 'HKEY_CURRENT_USER\\Software\\Arguments';
  importReg(`[${key}]
"5"="five"
"a"="letter a"
"undefined"="named undefined"
"null"="named null"`);
  assert.equal(getString(key, 5, 'd'), 'five');
  assert.equal(getString(key, undefined, 'd'), 'named undefined');
  assert.equal(getString(key, null, 'd'), 'named null');
  assert.equal(getString(key, { toString: () => 'a' }, 'd'), 'letter a');
  // A missing default is the text undefined.
  assert.equal(getString(key, 'missing'), 'undefined');
  assert.equal(getString(), 'undefined');
  assert.equal(getString(key, 'missing', 42), '42');
});

// A toString that calls in again, between the outer call's conversions: the outer call
// keeps its own arguments and result.
test('a call made from an argument\'s toString leaves the outer call\'s texts be', () => {
  const key = 'HKEY_CURRENT_USER\\Software\\Arguments\\Nested';
  importReg(`[${key}]
"outer"="outer value"
"inner"="inner value, longer than the outer one"
"n"=dword:00000007`);
  const inner = [];
  const reenter = (text) => ({
    toString() {
      inner.push(getString(key, 'inner', 'none'), registry.getUInt32(key, 'n', 0));
      registry.setString(`${key}\\Written`, 'w', 'written inside');
      return text;
    },
  });
  assert.equal(getString(key, reenter('outer'), 'd'), 'outer value');
  assert.equal(getString(key, 'missing', reenter('outer default')), 'outer default');
  assert.equal(registry.getUInt32(key, reenter('n'), 0), 7);
  assert.equal(registry.setString(key, reenter('set'), reenter('set value')), true);
  assert.equal(getString(key, 'set', 'none'), 'set value');
  assert.equal(getString(`${key}\\Written`, 'w', 'none'), 'written inside');
  assert.deepEqual(inner.slice(0, 2), ['inner value, longer than the outer one', 7]);
});

test('a conversion that throws reaches the caller and stops the call', () => {
  const converted = [];
  const spy = (text) => ({ toString: () => (converted.push(text), text) });
  assert.throws(() => getString(spy('p'), Symbol('name'), spy('d')), TypeError);
  assert.throws(
    () => getString(spy('p'), { toString() { throw new RangeError('no'); } }, spy('d')),
    RangeError,
  );
  assert.deepEqual(converted, ['p', 'p']);
});

// The results written out, not derived: U+0000 in each argument, a Symbol, a throwing
// toString or valueOf, a lone surrogate, -0 and 2^32+0.5. conversions.reg names each
// value by the text an argument should become.
test('argument conversions, by a table of literal results', () => {
  importReg('conversions.reg');
  const { getString, getUInt32, getKeyValues, setString, setUInt32 } = require('..');
  const K = 'HKEY_CURRENT_USER\\Software\\Conversions';
  const boom = new Error('boom');
  const badToString = { toString() { throw boom; } };
  const badValueOf = { valueOf() { throw boom; } };
  const symbol = Symbol('s');
  const throws = (error) => ({ throws: error });

  // [what, call, its result or what it throws, and for a write: read back, its result];
  // a write's calls get a key of its own.
  const cases = [
    ['getString: U+0000 in the path', () => getString(`${K}\0tail`, 'v', 'd'), 'plain'],
    ['getString: U+0000 in the name', () => getString(K, 'before\0after', 'd'), 'cut at U+0000'],
    ['getString: only U+0000 as the name', () => getString(K, '\0', 'd'), 'the unnamed value'],
    ['getString: U+0000 in the default', () => getString(K, 'missing', 'd\0x'), 'd'],
    ['getString: Symbol as the path', () => getString(symbol, 'v', 'd'), throws(TypeError)],
    ['getString: Symbol as the default', () => getString(K, 'v', symbol), throws(TypeError)],
    ['getString: throwing toString', () => getString(K, badToString, 'd'), throws(boom)],
    ['getString: throwing valueOf, toString used', () => getString(K, badValueOf, 'd'), 'an object by its toString'],
    ['getString: lone surrogate in the name', () => getString(K, '\uD800', 'd'), 'replacement character'],
    ['getString: lone surrogate as the default', () => getString(K, 'missing', 'a\uDC00'), 'a\uFFFD'],
    ['getString: lone surrogate in the path', () => getString(`${K}\\\uDFFF`, 'inside', 'd'), 'the key named U+FFFD'],
    ['getString: a low then a high surrogate', () => getString(K, '\uDC00\uD800', 'd'), 'two replacement characters'],
    ['getString: a surrogate pair', () => getString(K, '\u{1F600}', 'd'), 'a pair kept'],
    ['getString: lone surrogate before U+0000', () => getString(K, 'missing', 'a\uD800\0b'), 'a\uFFFD'],
    ['getString: a stored lone surrogate', () => getString(K, 'lone', 'd'), 'a\uFFFDb'],
    ['getString: -0 as the name', () => getString(K, -0, 'd'), 'zero'],
    ['getString: 2^32+0.5 as the name', () => getString(K, 2 ** 32 + 0.5, 'd'), '2^32+0.5'],
    ['getString: -0 as the default', () => getString(K, 'missing', -0), '0'],

    ['getUInt32: U+0000 in the path', () => getUInt32(`${K}\0tail`, 'n', 7), 5],
    ['getUInt32: U+0000 in the name', () => getUInt32(K, 'n\0tail', 7), 5],
    ['getUInt32: U+0000 as the default', () => getUInt32(K, 'missing', '\0'), 0],
    ['getUInt32: Symbol as the name', () => getUInt32(K, symbol, 7), throws(TypeError)],
    ['getUInt32: Symbol as the default', () => getUInt32(K, 'missing', symbol), throws(TypeError)],
    ['getUInt32: throwing valueOf', () => getUInt32(K, 'missing', badValueOf), throws(boom)],
    ['getUInt32: throwing toString, no valueOf of its own', () => getUInt32(K, 'missing', badToString), throws(boom)],
    ['getUInt32: throwing toString in the path', () => getUInt32(badToString, 'n', 7), throws(boom)],
    ['getUInt32: -0 as the default', () => getUInt32(K, 'missing', -0), 0],
    ['getUInt32: 2^32+0.5 as the default', () => getUInt32(K, 'missing', 2 ** 32 + 0.5), 0],
    ['getUInt32: 2^31+0.5 as the default', () => getUInt32(K, 'missing', 2 ** 31 + 0.5), -(2 ** 31)],

    ['getKeyValues: U+0000 in the path', () => getKeyValues(`Software\\Conversions\\\uFFFD\0tail`),
      [['inside'], ['the key named U+FFFD']]],
    ['getKeyValues: lone surrogate in the path', () => getKeyValues('Software\\Conversions\\\uD800'),
      [['inside'], ['the key named U+FFFD']]],
    ['getKeyValues: Symbol', () => getKeyValues(symbol), throws(TypeError)],
    ['getKeyValues: throwing toString', () => getKeyValues(badToString), throws(boom)],

    ['setString: U+0000 in each argument', (w) => setString(`${w}\0tail`, 'a\0b', 'x\0y'), true,
      (w) => getString(w, 'a', 'none'), 'x'],
    ['setString: lone surrogate in the text', (w) => setString(w, 'v', '\uDC00!'), true,
      (w) => getString(w, 'v', 'none'), '\uFFFD!'],
    ['setString: a surrogate pair in the text', (w) => setString(w, 'v', 'x\u{1F600}'), true,
      (w) => getString(w, 'v', 'none'), 'x\u{1F600}'],
    ['setString: -0 as the text', (w) => setString(w, 'v', -0), true,
      (w) => getString(w, 'v', 'none'), '0'],
    ['setString: Symbol as the name', (w) => setString(w, symbol, 'x'), throws(TypeError),
      (w) => getKeyValues(w), [[], []]],
    ['setString: throwing toString as the text', (w) => setString(w, 'v', badToString), throws(boom),
      (w) => getString(w, 'v', 'none'), 'none'],
    ['setUInt32: U+0000 in the path and name', (w) => setUInt32(`${w}\0tail`, 'n\0x', 9), true,
      (w) => getUInt32(w, 'n', 7), 9],
    ['setUInt32: -0', (w) => setUInt32(w, 'n', -0), true, (w) => getUInt32(w, 'n', 7), 0],
    ['setUInt32: 2^32+0.5', (w) => setUInt32(w, 'n', 2 ** 32 + 0.5), true,
      (w) => getUInt32(w, 'n', 7), 0],
    ['setUInt32: Symbol as the value', (w) => setUInt32(w, 'n', symbol), throws(TypeError),
      (w) => getUInt32(w, 'n', 7), 7],
    ['setUInt32: throwing valueOf', (w) => setUInt32(w, 'n', badValueOf), throws(boom),
      (w) => getUInt32(w, 'n', 7), 7],
  ];
  cases.forEach(([what, call, expected, readBack, read], i) => {
    const key = `${K}\\Write${i}`;
    if (expected && expected.throws) {
      const thrown = (error) => (expected.throws === boom ? error === boom : error instanceof expected.throws);
      assert.throws(() => call(key), thrown, what);
    } else {
      assert.deepEqual(call(key), expected, what);
    }
    if (readBack) assert.deepEqual(readBack(key), read, `${what}: read back`);
  });
});
