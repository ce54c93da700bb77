'use strict';
// The package as a user gets it: the tarball's files, a build from nothing but the
// tarball, and the errors index.js gives when the add-on cannot be loaded.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');
const { spawnSync } = require('child_process');
const { freshStore } = require('./helpers');

const root = path.resolve(__dirname, '..');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-package-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
freshStore();

function npm(args, cwd = root) {
  const result = spawnSync('npm', args, { cwd, encoding: 'utf8', shell: process.platform === 'win32' });
  assert.equal(result.status, 0, `npm ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

test('the tarball holds what builds and runs the add-on and the tool, and nothing else', () => {
  const [pack] = JSON.parse(npm(['pack', '--dry-run', '--json']));
  const files = pack.files.map((f) => f.path);
  const development = files.filter((f) => /^(test|bench|fuzz|docs|\.ci|build|node_modules)\//.test(f));
  assert.deepEqual(development, []);

  const { variables } = JSON.parse(fs.readFileSync(path.join(root, 'sources.gypi'), 'utf8'));
  const needed = ['package.json', 'LICENSE', 'README.md', 'binding.gyp', 'sources.gypi', 'index.js', 'index.mjs',
                  'index.d.ts', 'index.d.mts', 'store.js', 'store.d.ts', 'scripts/build.js', 'tools/registry-store.js', 'addon/exports.map',
                  ...Object.values(variables).flat()];
  assert.deepEqual(needed.filter((f) => !files.includes(f)), []);
  // Every header a packed source includes is packed too.
  const included = files.filter((f) => /\.(cc|h)$/.test(f)).flatMap((f) =>
    [...fs.readFileSync(path.join(root, f), 'utf8').matchAll(/^#include "([^"]+)"/gm)].map((m) => m[1]));
  assert.deepEqual([...new Set(included)].filter((f) => !files.includes(f)), []);
});

test('the packed package builds, loads and runs its tool', { skip: process.platform === 'win32', timeout: 10 * 60 * 1000 }, () => {
  const [pack] = JSON.parse(npm(['pack', '--json', '--pack-destination', scratch]));
  const untar = spawnSync('tar', ['xzf', path.join(scratch, pack.filename), '-C', scratch], { encoding: 'utf8' });
  assert.equal(untar.status, 0, untar.stderr);
  const unpacked = path.join(scratch, 'package');
  // The one dependency, as an install would have put it beside the package.
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(unpacked, 'node_modules'));

  const build = spawnSync(process.execPath, ['scripts/build.js'], { cwd: unpacked, encoding: 'utf8' });
  assert.equal(build.status, 0, build.stdout + build.stderr);
  assert.doesNotMatch(build.stdout + build.stderr, /warning:/);

  const run = spawnSync(process.execPath, ['-e', `
    const registry = require(${JSON.stringify(unpacked)});
    console.log(registry.setString('HKEY_CURRENT_USER\\\\Software\\\\Packed', 'Name', 'value'),
                registry.getString('Software\\\\Packed', 'Name', 'missing'));`], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout, 'true value\n');
  const tool = spawnSync(process.execPath, [path.join(unpacked, 'tools', 'registry-store.js'), 'export',
                                            'HKEY_CURRENT_USER\\Software\\Packed'], { encoding: 'utf8' });
  assert.equal(tool.status, 0, tool.stderr);
  assert.match(tool.stdout, /^"Name"="value"\r?$/m);
});

// index.js in a directory of its own, with the given file standing as the binary.
function copyOfIndex(name, binary) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(path.join(dir, 'build', 'Release'), { recursive: true });
  fs.copyFileSync(path.join(root, 'index.js'), path.join(dir, 'index.js'));
  if (binary !== undefined) fs.writeFileSync(path.join(dir, 'build', 'Release', 'registry.node'), binary);
  return path.join(dir, 'index.js');
}

test('a binary that cannot be loaded is named, with the command that rebuilds it', () => {
  const cases = [
    ['missing', undefined, 'MODULE_NOT_FOUND'],
    ['not a library', 'not an ELF, Mach-O or PE file', 'ERR_DLOPEN_FAILED'],
  ];
  for (const [what, binary, code] of cases) {
    const index = copyOfIndex(what.replace(/ /g, '-'), binary);
    const file = path.join(path.dirname(index), 'build', 'Release', 'registry.node');
    assert.throws(() => require(index), (error) => {
      assert.ok(error.message.startsWith(`registry: cannot load ${file}: rebuild it with \`npm rebuild registry\``), error.message);
      assert.ok(error.cause instanceof Error, `${what}: the loader's error is the cause`);
      assert.equal(error.cause.code, code, what);
      assert.equal(error.code, code, what);
      assert.ok(error.message.endsWith(`(${error.cause.message})`), what);
      return true;
    }, what);
  }
});

test('a second load in the process says the add-on loads on the main thread only', async () => {
  require('..');
  const worker = new Worker(`
    const { parentPort } = require('worker_threads');
    try {
      require(${JSON.stringify(root)});
      parentPort.postMessage({ loaded: true });
    } catch (error) {
      parentPort.postMessage({ message: error.message, cause: error.cause && error.cause.message });
    }`, { eval: true });
  const [reply] = await new Promise((resolve, reject) => {
    worker.once('message', (m) => resolve([m]));
    worker.once('error', reject);
  });
  await worker.terminate();
  assert.match(reply.message, /^registry: cannot load .*registry\.node: it is already loaded in this process;.*main thread only/);
  assert.match(reply.cause, /did not self-register/);
});
