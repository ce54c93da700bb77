'use strict';
// Builds the add-on and the store tool with node-gyp, after checking that the tools and
// libraries it needs are there. A Node installed with its headers lets the build run
// offline, so node-gyp is pointed at them when the build is for the running Node and
// the user chose no headers of their own.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

function nodeGypScript() {
  // npm names the node-gyp it bundles while it runs install scripts.
  const fromNpm = process.env.npm_config_node_gyp;
  if (fromNpm && fs.existsSync(fromNpm)) return fromNpm;
  try {
    return require.resolve('node-gyp/bin/node-gyp.js');
  } catch {}
  // npm bundles node-gyp beside itself.
  const npmGyp = path.join(path.dirname(process.execPath), '..', 'lib', 'node_modules', 'npm',
                           'node_modules', 'node-gyp', 'bin', 'node-gyp.js');
  return fs.existsSync(npmGyp) ? npmGyp : null;
}

// A node-gyp option where node-gyp finds it, in its order: the package's `node_gyp_`
// config, npm's config in the environment, then a flag (`--name=v`, `--name v`, `-j v`).
// Empty is unset, as node-gyp treats it.
function gypOption(name, args, env, short) {
  const key = name.replace(/-/g, '_').toLowerCase();
  for (const prefix of ['npm_package_config_node_gyp_', 'npm_config_']) {
    const found = Object.keys(env).find((k) => k.toLowerCase() === prefix + key);
    if (found && env[found]) return env[found];
  }
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg.startsWith(`--${name}=`)) return arg.slice(name.length + 3) || undefined;
    if (arg === `--${name}` || (short && arg === `-${short}`)) return args[i + 1] || undefined;
  }
  return undefined;
}

// Electron's tooling and other runtimes name a runtime, target or dist-url; their
// headers are not this Node's, so node-gyp fetches the right ones itself.
function buildsForRunningNode(args, env, version) {
  const runtime = gypOption('runtime', args, env);
  const target = gypOption('target', args, env);
  const distUrl = gypOption('dist-url', args, env) || gypOption('disturl', args, env);
  return (!runtime || runtime === 'node') && (!target || target.replace(/^v/, '') === version) && !distUrl;
}

function cores() {
  return typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
}

// node-gyp's arguments: the local headers when building for the running Node with no
// headers chosen, and every core unless the user set the jobs.
function nodeGypArgs(args, {
  env = process.env,
  execPath = process.execPath,
  version = process.versions.node,
  jobs = cores(),
} = {}) {
  const result = [...args];
  const prefix = path.resolve(path.dirname(execPath), '..');
  const localHeaders = fs.existsSync(path.join(prefix, 'include', 'node', 'node.h'));
  if (localHeaders && !gypOption('nodedir', args, env) && buildsForRunningNode(args, env, version)) {
    result.push(`--nodedir=${prefix}`);
  }
  // node-gyp also takes the jobs from $JOBS.
  if (!gypOption('jobs', args, env, 'j') && !env.JOBS) result.push(`--jobs=${jobs}`);
  return result;
}

const installHints = [
  'Debian/Ubuntu: sudo apt install g++ make python3 pkg-config libsqlite3-dev',
  'Fedora:        sudo dnf install gcc-c++ make python3 pkgconf-pkg-config sqlite-devel',
  'Alpine:        apk add g++ make python3 pkgconf sqlite-dev',
  'macOS:         xcode-select --install (pkg-config is optional)',
];

function runs(command, args, env) {
  const result = spawnSync(command, args, { env, stdio: 'ignore' });
  return !result.error && result.status === 0;
}

// node-gyp needs Python 3.6 or later.
const pythonCheck = ['-c', 'import sys; sys.exit(sys.version_info < (3, 6))'];

// What the build needs and this machine lacks, found without compiling anything. Make
// uses $CXX, else g++; node-gyp finds Python as --python, $PYTHON, python3 or python.
function missingPrerequisites({ platform = process.platform, env = process.env, args = [] } = {}) {
  if (platform !== 'linux' && platform !== 'darwin') return [];
  const missing = [];
  const compiler = (env.CXX || '').trim().split(/\s+/)[0] || (platform === 'darwin' ? 'c++' : 'g++');
  if (platform === 'darwin' && !runs('xcode-select', ['-p'], env)) {
    missing.push('the Xcode command line tools');
  } else if (!runs(compiler, ['--version'], env)) {
    missing.push(`a C++ compiler (${compiler})`);
  }
  if (!runs(env.MAKE || 'make', ['--version'], env)) missing.push(`make (${env.MAKE || 'make'})`);
  const python = gypOption('python', args, env) || env.PYTHON;
  if (!(python ? [python] : ['python3', 'python']).some((p) => runs(p, pythonCheck, env))) {
    missing.push(`Python 3.6 or later (${python || 'python3'})`);
  }
  // macOS links the SDK's SQLite when pkg-config does not know one.
  if (platform === 'linux') {
    if (!runs('pkg-config', ['--version'], env)) missing.push('pkg-config');
    else if (!runs('pkg-config', ['--exists', 'sqlite3'], env)) missing.push("SQLite's development files (pkg-config finds no sqlite3)");
  }
  return missing;
}

function prerequisiteReport(missing) {
  return [`registry: cannot build the add-on, this system lacks ${missing.join(', ')}.`,
          'Install the build tools and SQLite, then run `npm rebuild registry`:',
          ...installHints.map((line) => `  ${line}`)].join('\n');
}

module.exports = { nodeGypScript, nodeGypArgs, missingPrerequisites, prerequisiteReport };

if (require.main === module) {
  const missing = missingPrerequisites({ args: process.argv.slice(2) });
  if (missing.length) {
    console.error(prerequisiteReport(missing));
    process.exit(1);
  }
  const args = nodeGypArgs(['rebuild', ...process.argv.slice(2)]);
  const script = nodeGypScript();
  const result = script
    ? spawnSync(process.execPath, [script, ...args], { stdio: 'inherit' })
    : spawnSync(process.platform === 'win32' ? 'node-gyp.cmd' : 'node-gyp', args, { stdio: 'inherit' });
  if (result.error) {
    console.error(result.error.message);
    process.exit(1);
  }
  process.exit(result.status === null ? 1 : result.status);
}
