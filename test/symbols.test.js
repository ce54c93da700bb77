'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { spawnSync } = require('child_process');

test('the add-on exports no symbol of its own', { skip: process.platform !== 'linux' }, () => {
  const addon = path.join(__dirname, '..', 'build', 'Release', 'registry.node');
  const result = spawnSync('nm', ['-D', '--defined-only', addon], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  // Registration runs from a load-time constructor, so nothing needs to be visible.
  assert.deepEqual(result.stdout.split('\n').filter(Boolean), []);
});
