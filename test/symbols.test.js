'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const release = path.join(__dirname, '..', 'build', 'Release');
const glibc = process.platform === 'linux' && process.report.getReport().header.glibcVersionRuntime;
// The prebuilt binaries too, when `npm run prebuild` made them: SQLite is linked into them.
const prebuilds = path.join(__dirname, '..', 'prebuilds', `${process.platform}-${process.arch}`);
const prebuilt = fs.existsSync(prebuilds) ? fs.readdirSync(prebuilds).map((name) => path.join(prebuilds, name)) : [];
const binaries = [...['registry.node', 'registry-store'].map((name) => path.join(release, name)), ...prebuilt];

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

test('the add-on exports no symbol of its own', { skip: process.platform !== 'linux' }, () => {
  for (const addon of binaries.filter((b) => b.endsWith('.node'))) {
    const result = spawnSync('nm', ['-D', '--defined-only', addon], { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    // Registration runs from a load-time constructor, so nothing needs to be visible.
    assert.deepEqual(result.stdout.split('\n').filter(Boolean), [], path.basename(addon));
  }
});

test('both binaries are hardened alike', { skip: process.platform !== 'linux' }, () => {
  for (const binary of binaries) {
    const name = path.basename(binary);
    assert.match(run('readelf', ['-d', binary]), /\(FLAGS\)\s+BIND_NOW/, `${name}: -z now`);
    assert.match(run('readelf', ['-lW', binary]), /^\s*GNU_RELRO\s/m, `${name}: -z relro`);
    // Fortified builds call glibc's checking variants (__realpath_chk and the like) wherever
    // a buffer's size is known; the stack protector's __stack_chk_fail does not count.
    if (!glibc) continue;
    const fortified = run('nm', ['-D', '--undefined-only', binary]).match(/\b__\w+_chk\b/g) || [];
    assert.notDeepEqual(fortified.filter((s) => s !== '__stack_chk_fail'), [], `${name}: _FORTIFY_SOURCE`);
  }
});
