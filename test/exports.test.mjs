// The export table, and the package from an ES module, by its own name as an application
// imports it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import registry, { getString, getKeyValues, getUInt32, setUInt32, setString } from 'hkey-sync';
import * as namespace from 'hkey-sync';

const require = createRequire(import.meta.url);
require('./helpers').freshStore();

test('named imports are the functions require gives, on the same add-on object', () => {
  const required = require('hkey-sync');
  assert.equal(registry, required);
  assert.equal(require.resolve('hkey-sync'), require.resolve('..'));
  const named = { getString, getKeyValues, getUInt32, setUInt32, setString };
  for (const [name, fn] of Object.entries(named)) {
    assert.equal(fn, required[name], name);
    assert.equal(namespace[name], required[name], name);
  }
  assert.deepEqual(Object.keys(namespace).sort(), ['default', ...Object.keys(named)].sort());
});

test('the export table', () => {
  assert.deepEqual(Object.keys(registry), ['getString', 'getKeyValues', 'getUInt32', 'setUInt32', 'setString']);
  for (const [name, fn] of Object.entries(registry)) {
    assert.equal(typeof fn, 'function', name);
    assert.equal(fn.name, '', name);
    assert.equal(fn.length, 0, name);
  }
  assert.equal(typeof new registry.getString('Software\\Missing', 'v', 'd'), 'object');
  // An object result stands as the constructed value.
  assert.deepEqual(new registry.getKeyValues('nothing'), [[], []]);
});
