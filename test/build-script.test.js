'use strict';
// scripts/build.js: the node-gyp arguments it chooses, and the prerequisite check that
// runs before any compiling.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { nodeGypArgs, missingPrerequisites } = require('../scripts/build.js');

const script = path.join(__dirname, '..', 'scripts', 'build.js');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-build-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// A Node installation that ships its headers, and one that does not.
function fakeNode(name, withHeaders) {
  const prefix = path.join(scratch, name);
  fs.mkdirSync(path.join(prefix, 'bin'), { recursive: true });
  if (withHeaders) {
    fs.mkdirSync(path.join(prefix, 'include', 'node'), { recursive: true });
    fs.writeFileSync(path.join(prefix, 'include', 'node', 'node.h'), '');
  }
  return { prefix, execPath: path.join(prefix, 'bin', 'node') };
}
const withHeaders = fakeNode('with-headers', true);
const withoutHeaders = fakeNode('without-headers', false);

function argsFor(args, env, node = withHeaders) {
  return nodeGypArgs(['rebuild', ...args], { env, execPath: node.execPath, version: '20.1.0', jobs: 4 });
}

test('the local headers are used only when building for the running Node', () => {
  const electron = { npm_config_runtime: 'electron', npm_config_target: '28.0.0',
                     npm_config_disturl: 'https://electron.invalid/headers' };
  const cases = [
    // [what, args, env, local headers added]
    ['nothing chosen', [], {}, true],
    ['the running version as target', ['--target=20.1.0'], {}, true],
    ['the running version with a v', ['--target', 'v20.1.0'], {}, true],
    ['runtime node', [], { npm_config_runtime: 'node' }, true],
    ['an empty setting is unset', [], { npm_config_target: '' }, true],
    ["Electron's tooling", [], electron, false],
    ['another target in npm config', [], { npm_config_target: '18.19.0' }, false],
    ['npm config in capitals', [], { NPM_CONFIG_TARGET: '18.19.0' }, false],
    ['another target as a flag', ['--target', '18.19.0'], {}, false],
    ['another target in package config', [], { npm_package_config_node_gyp_target: '18.19.0' }, false],
    ['npm config over the flag, as node-gyp reads them', ['--target=20.1.0'], { npm_config_target: '28.0.0' }, false],
    ['another runtime alone', [], { npm_config_runtime: 'node-webkit' }, false],
    ['a dist-url flag', ['--dist-url=https://mirror.invalid/dist'], {}, false],
    ['a dist_url in npm config', [], { npm_config_dist_url: 'https://mirror.invalid/dist' }, false],
  ];
  for (const [what, args, env, local] of cases) {
    const result = argsFor(args, env);
    assert.deepEqual(result.filter((a) => a.startsWith('--nodedir')), local ? [`--nodedir=${withHeaders.prefix}`] : [], what);
    assert.deepEqual(result.slice(0, args.length + 1), ['rebuild', ...args], `${what}: the given arguments come first, unchanged`);
  }
});

test("a nodedir of the user's stands, and a Node without headers adds none", () => {
  assert.deepEqual(argsFor(['--nodedir=/opt/node'], {}).filter((a) => a.startsWith('--nodedir')), ['--nodedir=/opt/node']);
  assert.deepEqual(argsFor([], { npm_config_nodedir: '/usr' }).filter((a) => a.startsWith('--nodedir')), []);
  assert.deepEqual(argsFor([], {}, withoutHeaders).filter((a) => a.startsWith('--nodedir')), []);
});

test('every core is used unless the jobs are set', () => {
  const cases = [
    [[], {}, ['--jobs=4']],
    [['-j', '2'], {}, []],
    [['--jobs=max'], {}, []],
    [[], { npm_config_jobs: '2' }, []],
    [[], { JOBS: '3' }, []],
  ];
  for (const [args, env, added] of cases) {
    const appended = argsFor(args, env).slice(args.length + 1).filter((a) => !a.startsWith('--nodedir'));
    assert.deepEqual(appended, added, JSON.stringify({ args, env }));
  }
});

// Python by its interpreter, as a version manager's shim needs a PATH of its own.
function commandPath(name) {
  const found = name === 'python3'
    ? spawnSync('python3', ['-c', 'import sys; print(sys.executable)'], { encoding: 'utf8' })
    : spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : null;
}

// A PATH of its own holding the named tools, and scripts standing in for others.
function toolDir(name, tools, scripts = {}) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir);
  for (const tool of tools) {
    const target = commandPath(tool);
    assert.ok(target, `${tool} is needed for this test`);
    fs.symlinkSync(target, path.join(dir, tool));
  }
  for (const [tool, body] of Object.entries(scripts)) {
    fs.writeFileSync(path.join(dir, tool), `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  }
  return dir;
}

// pkg-config as it answers for an SQLite 3.26.
const oldSqlite = `case "$1" in
  --version) echo 1.8.1 ;;
  --exists) exit 0 ;;
  --modversion) echo 3.26.0 ;;
  --atleast-version=3.26*|--atleast-version=3.2|--atleast-version=3) exit 0 ;;
  *) exit 1 ;;
esac`;

test('a missing prerequisite stops the build with what to install', { skip: process.platform !== 'linux' }, () => {
  const buildTools = ['g++', 'make', 'python3'];
  const cases = [
    ['no pkg-config', toolDir('no-pkg-config', buildTools), {}, /lacks pkg-config\./],
    ['no sqlite3 for pkg-config',
     toolDir('no-sqlite', buildTools, { 'pkg-config': '[ "$1" = --version ] && echo 1.8.1 || exit 1' }), {},
     /lacks SQLite's development files/],
    // Older than sqlite3_total_changes64, which the store calls.
    ['an SQLite too old',
     toolDir('old-sqlite', buildTools, { 'pkg-config': oldSqlite }), {},
     /lacks SQLite 3\.37 or later \(pkg-config finds 3\.26\.0\)\./],
    ['no compiler', toolDir('no-compiler', ['make', 'python3', 'pkg-config']), {}, /lacks a C\+\+ compiler \(g\+\+\)\./],
    ['a Python too old', toolDir('old-python', ['g++', 'make', 'pkg-config'], { python3: 'exit 1', python: 'exit 1' }), {},
     /lacks Python 3\.6 or later \(python3\)\./],
    ['a chosen Python that is not there', toolDir('no-chosen-python', [...buildTools, 'pkg-config']),
     { npm_config_python: '/nonexistent/python3' }, /lacks Python 3\.6 or later \(\/nonexistent\/python3\)\./],
    ['a CXX that does not run', toolDir('bad-cxx', [...buildTools, 'pkg-config']),
     { CXX: '/nonexistent/c++ -m64' }, /lacks a C\+\+ compiler \(\/nonexistent\/c\+\+\)\./],
  ];
  for (const [what, dir, env, lacks] of cases) {
    // In a directory without binding.gyp: should the check let the build through, node-gyp
    // fails there instead of rebuilding this checkout.
    const result = spawnSync(process.execPath, [script], {
      cwd: scratch,
      encoding: 'utf8',
      env: { PATH: dir, HOME: scratch, ...env },
    });
    assert.equal(result.status, 1, `${what}: ${result.stderr}`);
    assert.match(result.stderr, lacks, what);
    for (const hint of [/Debian\/Ubuntu: .*libsqlite3-dev/, /Fedora: .*sqlite-devel/, /Alpine: .*sqlite-dev/,
                        /macOS: .*xcode-select --install/, /then run the install again \(`npm install hkey-sync`\)/]) {
      assert.match(result.stderr, hint, what);
    }
    assert.doesNotMatch(result.stderr + result.stdout, /gyp/, `${what}: node-gyp never ran`);
  }
});

test('headers that cannot be fetched stop the build in one line and leave build/ in place', async () => {
  const dir = path.join(scratch, 'offline');
  fs.mkdirSync(path.join(dir, 'build', 'Release'), { recursive: true });
  const marker = path.join(dir, 'build', 'Release', 'registry.node');
  fs.writeFileSync(marker, 'a working build');
  // A version no cache holds, from a loopback port just closed, so it refuses.
  const server = net.createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  const result = spawnSync(process.execPath, [script, '--target=99.0.0', `--dist-url=http://127.0.0.1:${port}`,
                                              `--devdir=${path.join(scratch, 'no-headers')}`],
                           { cwd: dir, encoding: 'utf8', env: { ...process.env, npm_config_nodedir: '' } });
  assert.equal(result.status, 1, result.stdout + result.stderr);
  const lines = result.stderr.trim().split('\n');
  assert.equal(lines.length, 1, result.stderr);
  assert.match(lines[0], /^hkey-sync: cannot fetch the Node headers to build against \(.*ECONNREFUSED.*\); build\/ is left as it was$/);
  assert.equal(fs.readFileSync(marker, 'utf8'), 'a working build');
});

test("npm's nodedir with a build for another runtime says the binary would not load there", () => {
  const result = spawnSync(process.execPath, [script], {
    cwd: scratch,
    encoding: 'utf8',
    // No compiler on the PATH, so the check stops it before anything is built.
    env: { PATH: toolDir('nodedir-electron', ['make', 'python3']), HOME: scratch, npm_config_nodedir: '/usr',
           npm_config_runtime: 'electron', npm_config_target: '28.0.0' },
  });
  assert.equal(result.status, 1);
  const [first] = result.stderr.split('\n');
  assert.equal(first, "hkey-sync: npm's nodedir (/usr) sets the headers, so this build for electron 28.0.0 would not load there; unset nodedir for it");
});
