'use strict';
// The package as a user gets it: the tarball's files, a build from nothing but the
// tarball, an install of the prebuilt binaries where no compiler is, and the errors
// index.js and the tool's wrapper give when a binary cannot be found or loaded.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');
const { spawnSync } = require('child_process');
const { freshStore, skipUnlessRequired } = require('./helpers');

const root = path.resolve(__dirname, '..');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-package-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
freshStore();

function npm(args, cwd = root) {
  const result = spawnSync('npm', args, { cwd, encoding: 'utf8', shell: process.platform === 'win32' });
  assert.equal(result.status, 0, `npm ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// The prebuilt binaries `npm run prebuild` made, if it ran.
function prebuilt() {
  const dir = path.join(root, 'prebuilds', 'linux-x64');
  return fs.existsSync(dir) ? fs.readdirSync(dir) : [];
}

test('the tarball holds what builds and runs the add-on and the tool, and nothing else', () => {
  const [pack] = JSON.parse(npm(['pack', '--dry-run', '--json']));
  const files = pack.files.map((f) => f.path);
  const development = files.filter((f) => /^(test|bench|fuzz|docs|\.ci|build|node_modules)\//.test(f));
  assert.deepEqual(development, []);

  const { variables } = JSON.parse(fs.readFileSync(path.join(root, 'sources.gypi'), 'utf8'));
  const needed = ['package.json', 'LICENSE', 'README.md', 'CHANGELOG.md', 'binding.gyp', 'sources.gypi', 'index.js',
                  'index.mjs', 'index.d.ts', 'index.d.mts', 'store.js', 'store.d.ts', 'scripts/build.js',
                  'scripts/advice.js', 'tools/registry-store.js', 'addon/exports.map', ...Object.values(variables).flat(),
                  ...prebuilt().map((f) => `prebuilds/linux-x64/${f}`)];
  assert.deepEqual(needed.filter((f) => !files.includes(f)), []);
  // Every header a packed source includes is packed too.
  const included = files.filter((f) => /\.(cc|h)$/.test(f)).flatMap((f) =>
    [...fs.readFileSync(path.join(root, f), 'utf8').matchAll(/^#include "([^"]+)"/gm)].map((m) => m[1]));
  assert.deepEqual([...new Set(included)].filter((f) => !files.includes(f)), []);
});

test('engines names the Node majors that CI tests and the prebuilt binaries are made for', () => {
  const { engines } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const majors = require('../scripts/node-versions').map((v) => v.split('.')[0]);
  assert.equal(engines.node, majors.join(' || '));
});

let tarball;
function packed() {
  if (!tarball) tarball = path.join(scratch, JSON.parse(npm(['pack', '--json', '--pack-destination', scratch]))[0].filename);
  return tarball;
}

test('the packed package builds, loads and runs its tool', { skip: process.platform === 'win32', timeout: 10 * 60 * 1000 }, () => {
  const untar = spawnSync('tar', ['xzf', packed(), '-C', scratch], { encoding: 'utf8' });
  assert.equal(untar.status, 0, untar.stderr);
  const unpacked = path.join(scratch, 'package');
  // The one dependency, as an install would have put it beside the package.
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(unpacked, 'node_modules'));

  // From source, though the tarball may hold prebuilt binaries.
  const build = spawnSync(process.execPath, ['scripts/build.js', '--build-from-source'], { cwd: unpacked, encoding: 'utf8' });
  assert.equal(build.status, 0, build.stdout + build.stderr);
  assert.doesNotMatch(build.stdout + build.stderr, /warning:/);
  assert.match(build.stdout, /^hkey-sync: building against SQLite 3\.\d+[.\d]* \(3\.37 or later needed\)$/m);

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

// index.js and what it needs in a directory of its own (dir under scratch), with the
// given files (path: content) standing as binaries.
function copyOfIndex(dir, binaries = {}) {
  dir = path.join(scratch, dir);
  fs.mkdirSync(path.join(dir, 'scripts'), { recursive: true });
  for (const file of ['index.js', 'package.json', 'scripts/advice.js', 'tools/registry-store.js']) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.copyFileSync(path.join(root, file), path.join(dir, file));
  }
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(dir, 'node_modules'));
  for (const [file, content] of Object.entries(binaries)) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), content, { mode: 0o755 });
  }
  return dir;
}

const builtAddon = () => fs.readFileSync(require('node-gyp-build').resolve(root));
const prebuildName = `prebuilds/${process.platform}-${os.arch()}/node.abi${process.versions.modules}.glibc.node`;

test('a binary that cannot be found or loaded is named, with the command that rebuilds it', () => {
  const npmAdvice = 'rebuild it with `npm rebuild hkey-sync`';
  const cases = [
    // [what, where, binaries, message start, the loader's error code]
    ['missing', 'missing', {}, (dir) => `hkey-sync: no binary for this Node in ${dir}: ${npmAdvice}`, undefined],
    // A local build comes before a prebuilt one, even a working one.
    ['not a library', 'not-a-library', { 'build/Release/registry.node': 'not an ELF, Mach-O or PE file', [prebuildName]: builtAddon() },
     (dir) => `hkey-sync: cannot load ${path.join(dir, 'build', 'Release', 'registry.node')}: ${npmAdvice}`, 'ERR_DLOPEN_FAILED'],
    // pnpm 10 runs no build script it was not told to allow.
    ['missing under pnpm', path.join('app', 'node_modules', '.pnpm', 'hkey-sync@0.1.0', 'node_modules', 'hkey-sync'), {},
     (dir) => `hkey-sync: no binary for this Node in ${dir}: pnpm skips build scripts it was not told to allow: ` +
              'run `pnpm approve-builds`, then `pnpm rebuild hkey-sync`', undefined],
  ];
  for (const [what, where, binaries, start, code] of cases) {
    const dir = copyOfIndex(where, binaries);
    assert.throws(() => require(dir), (error) => {
      assert.ok(error.message.startsWith(start(dir)), `${what}: ${error.message}`);
      assert.ok(error.cause instanceof Error, `${what}: the loader's error is the cause`);
      assert.equal(error.cause.code, code, what);
      assert.equal(error.code, code, what);
      assert.ok(error.message.endsWith(`(${error.cause.message.trim()})`), what);
      return true;
    }, what);
  }
});

test('a Debug build loads, and so does a prebuilt binary for this Node when there is no local build', () => {
  for (const [what, file] of [['Debug', 'build/Debug/registry.node'], ['prebuilt', prebuildName]]) {
    const dir = copyOfIndex(`loads-${what}`, { [file]: builtAddon() });
    const run = spawnSync(process.execPath, ['-e', `
      const r = require(${JSON.stringify(dir)});
      console.log(r.setString('HKEY_CURRENT_USER\\\\Software\\\\Loads', '${what}', 'yes'), r.getString('Software\\\\Loads', '${what}', 'no'))`],
    { encoding: 'utf8' });
    assert.equal(run.status, 0, `${what}: ${run.stderr}`);
    assert.equal(run.stdout, 'true yes\n', what);
  }
});

test("the tool's wrapper: a missing binary names the rebuild, and on Windows the store does not exist", () => {
  const dir = copyOfIndex('tool-wrapper');
  const wrapper = path.join(dir, 'tools', 'registry-store.js');
  const missing = spawnSync(process.execPath, [wrapper, 'export'], { encoding: 'utf8' });
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr, `registry-store: hkey-sync has no registry-store binary (${path.join(dir, 'build', 'Release', 'registry-store')}): ` +
                               'rebuild it with `npm rebuild hkey-sync`\n');
  // Windows, as the wrapper sees it.
  const windows = path.join(scratch, 'as-windows.js');
  fs.writeFileSync(windows, "Object.defineProperty(process, 'platform', { value: 'win32' });\n");
  const onWindows = spawnSync(process.execPath, ['-r', windows, path.join(root, 'tools', 'registry-store.js'), 'export'], { encoding: 'utf8' });
  assert.equal(onWindows.status, 2);
  assert.equal(onWindows.stderr, 'registry-store: the store does not exist on Windows, where the add-on uses the system registry\n');
  assert.equal(onWindows.stdout, '');
});

test('the packed tarball installs its prebuilt binaries and works where there is no compiler',
  { skip: process.platform === 'win32', timeout: 5 * 60 * 1000 }, (t) => {
    if (!fs.existsSync(path.join(root, prebuildName)) || !fs.existsSync(path.join(root, 'prebuilds', 'linux-x64', 'registry-store'))) {
      return skipUnlessRequired(t, `no prebuilt binary for Node ${process.version} here: \`npm run prebuild\` makes them`);
    }
    // A PATH with Node and a shell, for npm's scripts, and no compiler, make, Python or pkg-config.
    const bin = path.join(scratch, 'no-compiler-bin');
    fs.mkdirSync(bin);
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    fs.symlinkSync('/bin/sh', path.join(bin, 'sh'));
    const env = { ...process.env, PATH: bin };
    const none = spawnSync('/bin/sh', ['-c', 'command -v g++ c++ cc gcc clang make python3 pkg-config'], { env, encoding: 'utf8' });
    assert.equal(none.stdout, '');
    const app = path.join(scratch, 'app-without-compiler');
    fs.mkdirSync(app);
    fs.writeFileSync(path.join(app, 'package.json'), '{ "name": "app", "private": true }\n');
    const npmCli = fs.realpathSync(spawnSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).stdout.trim());
    const install = spawnSync(process.execPath, [npmCli, 'install', '--prefer-offline', '--no-audit', '--no-fund',
                                                 '--foreground-scripts', packed()], { cwd: app, env, encoding: 'utf8' });
    assert.equal(install.status, 0, install.stdout + install.stderr);
    assert.match(install.stdout, new RegExp(`hkey-sync: using the prebuilt ${prebuildName.replace(/\./g, '\\.')}`));
    const installed = path.join(app, 'node_modules', 'hkey-sync');
    assert.ok(!fs.existsSync(path.join(installed, 'build')), 'nothing was built');

    const run = spawnSync(process.execPath, ['-e', `
      const r = require('hkey-sync');
      console.log(r.setString('HKEY_CURRENT_USER\\\\Software\\\\Prebuilt', 'Name', 'value'), r.getString('Software\\\\Prebuilt', 'Name', 'missing'));
      console.log(require('fs').readFileSync('/proc/self/maps', 'utf8').includes('libsqlite3') ? 'system SQLite mapped' : 'SQLite inside');`],
    { cwd: app, env, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout, 'true value\nSQLite inside\n');
    const tool = spawnSync(path.join(app, 'node_modules', '.bin', 'registry-store'), ['export', 'HKEY_CURRENT_USER\\Software\\Prebuilt'],
      { cwd: app, env, encoding: 'utf8' });
    assert.equal(tool.status, 0, tool.stderr);
    assert.match(tool.stdout, /^"Name"="value"\r?$/m);
    for (const file of [prebuildName, 'prebuilds/linux-x64/registry-store']) {
      assert.ok(!fs.readFileSync(path.join(installed, file)).includes('libsqlite3.so'), `${file} needs no libsqlite3`);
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
  assert.match(reply.message, /^hkey-sync: cannot load .*registry\.node: it is already loaded in this process;.*main thread only/);
  assert.match(reply.cause, /did not self-register/);
});
