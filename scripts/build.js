'use strict';
// The install: uses the prebuilt add-on for the running Node when the package has one,
// else builds the add-on and the store tool with node-gyp, after checking that the tools
// and libraries it needs are there. A Node installed with its headers lets the build run
// offline, so node-gyp is pointed at them when the build is for the running Node and
// the user chose no headers of their own.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { packageName, reinstallCommand } = require('./advice');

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

// sqlite3_total_changes64 came with SQLite 3.37 (SQLITE_OPEN_NOFOLLOW with 3.31).
const sqliteNeeded = '3.37';

function runs(command, args, env) {
  const result = spawnSync(command, args, { env, stdio: 'ignore' });
  return !result.error && result.status === 0;
}

function output(command, args, env) {
  const result = spawnSync(command, args, { env, encoding: 'utf8' });
  return !result.error && result.status === 0 ? result.stdout.trim() : null;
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
  const found = sqliteVersion(env);
  if (found && !runs('pkg-config', [`--atleast-version=${sqliteNeeded}`, 'sqlite3'], env)) {
    missing.push(`SQLite ${sqliteNeeded} or later (pkg-config finds ${found})`);
  }
  return missing;
}

// The version pkg-config knows, or null when it knows none.
function sqliteVersion(env = process.env) {
  return output('pkg-config', ['--modversion', 'sqlite3'], env);
}

function prerequisiteReport(missing, env = process.env) {
  return [`${packageName}: cannot build the add-on, this system lacks ${missing.join(', ')}.`,
          `Install what is missing, then run the install again (\`${reinstallCommand(env)}\`):`,
          ...installHints.map((line) => `  ${line}`)].join('\n');
}

// The prebuilt add-on for the running Node, when the package has one that loads here.
function usablePrebuild(dir, args, env = process.env) {
  // npm's --build-from-source, or the flag given to this script.
  const fromSource = args.includes('--build-from-source') ||
    ['true', '1'].includes(String(env.npm_config_build_from_source).toLowerCase());
  if (fromSource || !buildsForRunningNode(args, env, process.versions.node)) return null;
  // node-gyp-build reads PREBUILDS_ONLY when it is loaded: a fresh copy skips build/.
  const found = spawnSync(process.execPath, ['-e', `console.log(require('node-gyp-build').resolve(${JSON.stringify(dir)}))`],
    { cwd: dir, env: { ...env, PREBUILDS_ONLY: '1' }, encoding: 'utf8' });
  const file = found.status === 0 && found.stdout.trim();
  if (!file) return null;
  const load = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(file)})`], { env, encoding: 'utf8' });
  if (load.status === 0) return file;
  const why = (load.stderr.split('\n').find((l) => /Error/.test(l)) || `status ${load.status}`).trim();
  console.log(`${packageName}: the prebuilt ${path.basename(file)} does not load here (${why}); building from source`);
  return null;
}

// The reason a failed node-gyp run gives, on one line.
function gypFailure(text) {
  const lines = text.split('\n');
  const stack = lines.find((l) => /gyp ERR! stack \S*Error/.test(l));
  const last = lines.filter((l) => /gyp ERR!/.test(l)).pop();
  return ((stack || last || text).replace(/^gyp ERR! (stack )?/, '').trim()) || 'no reason given';
}

function runGyp(args, options = {}) {
  const script = nodeGypScript();
  return script
    ? spawnSync(process.execPath, [script, ...args], options)
    : spawnSync(process.platform === 'win32' ? 'node-gyp.cmd' : 'node-gyp', args, options);
}

module.exports = { nodeGypScript, nodeGypArgs, missingPrerequisites, prerequisiteReport };

function main(given) {
  const dir = process.cwd();
  const prebuilt = usablePrebuild(dir, given);
  if (prebuilt) {
    console.log(`${packageName}: using the prebuilt ${path.relative(dir, prebuilt)}`);
    return 0;
  }
  const argv = given.filter((a) => a !== '--build-from-source');
  // npm's nodedir holds one runtime's headers; a build for another would not load there.
  if (process.env.npm_config_nodedir && !buildsForRunningNode(argv, process.env, process.versions.node)) {
    console.warn(`${packageName}: npm's nodedir (${process.env.npm_config_nodedir}) sets the headers, ` +
                 `so this build for ${gypOption('runtime', argv, process.env) || 'node'} ` +
                 `${gypOption('target', argv, process.env) || ''} would not load there; unset nodedir for it`);
  }
  const missing = missingPrerequisites({ args: argv });
  if (missing.length) {
    console.error(prerequisiteReport(missing));
    return 1;
  }
  const sqlite = sqliteVersion();
  if (sqlite) console.log(`${packageName}: building against SQLite ${sqlite} (${sqliteNeeded} or later needed)`);
  const args = nodeGypArgs(['rebuild', ...argv]);
  // Rebuilding starts by removing build/: headers that must be fetched are fetched
  // first, so an offline failure leaves a working build/ in place.
  if (!args.some((a) => a.startsWith('--nodedir')) && !gypOption('nodedir', argv, process.env)) {
    const fetch = runGyp(['install', '--ensure', ...args.slice(1)], { encoding: 'utf8' });
    if (fetch.error || fetch.status !== 0) {
      const why = fetch.error ? fetch.error.message : gypFailure(`${fetch.stdout}\n${fetch.stderr}`);
      console.error(`${packageName}: cannot fetch the Node headers to build against (${why}); build/ is left as it was`);
      return 1;
    }
  }
  const result = runGyp(args, { stdio: 'inherit' });
  if (result.error) {
    console.error(result.error.message);
    return 1;
  }
  return result.status === null ? 1 : result.status;
}

if (require.main === module) process.exit(main(process.argv.slice(2)));
