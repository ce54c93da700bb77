// The package from an ES module, by its own name as an application imports it.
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
  assert.deepEqual(Object.keys(registry), ['getString', 'getKeyValues', 'getUInt32', 'setUInt32', 'setString']);
  const named = { getString, getKeyValues, getUInt32, setUInt32, setString };
  for (const [name, fn] of Object.entries(named)) {
    assert.equal(fn, required[name], name);
    assert.equal(namespace[name], required[name], name);
  }
  assert.deepEqual(Object.keys(namespace).sort(), ['default', ...Object.keys(named)].sort());
});

test('named imports call the add-on', () => {
  const key = 'HKEY_CURRENT_USER\\Software\\Esm';
  assert.equal(setString(key, 'Name', 'from a module'), true);
  assert.equal(setUInt32(key, 'Count', 65), true);
  assert.equal(getString('Software\\Esm', 'Name', 'missing'), 'from a module');
  assert.equal(registry.getUInt32(key, 'Count', 0), 65);
  assert.equal(getUInt32(key, 'Count', 0), 65);
  assert.deepEqual(getKeyValues('Software\\Esm'), [['Name', 'Count'], ['from a module', 'A']]);
});
