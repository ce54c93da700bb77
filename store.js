'use strict';
// The store in a user's tests: seed it from .reg text, read a key back as .reg text,
// empty it, and give the process a store of its own. Each call runs the package's
// registry-store tool, so it follows the tool's rules: an import lands whole in each
// hive or not at all, and a hive file that is not a store fails the call by name.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const { name: packageName } = require('./package.json');

// The tool beside the add-on, in the loader's order: a local build, then a prebuilt one.
function findTool() {
  const candidates = [path.join(__dirname, 'build', 'Release', 'registry-store'),
                      path.join(__dirname, 'build', 'Debug', 'registry-store'),
                      path.join(__dirname, 'prebuilds', `${process.platform}-${os.arch()}`, 'registry-store')];
  return candidates.find((file) => fs.existsSync(file)) || candidates[0];
}

function onWindows(call) {
  if (process.platform !== 'win32') return;
  throw new Error(`${packageName}/store: ${call}: there is no store on Windows, where the add-on reads and ` +
                  'writes the real registry; use a key of your own under HKEY_CURRENT_USER\\Software ' +
                  'and remove it afterwards');
}

// The tool's output; its message, without its own prefix, as the error when it fails.
// The tool inherits the process's own environment, the one the add-on reads, rather than
// this module's process.env, which a test runner may have replaced with a copy.
function runTool(call, args, input) {
  onWindows(call);
  const tool = findTool();
  const result = spawnSync(tool, args, { input, encoding: 'utf8', maxBuffer: Infinity });
  if (result.error) {
    throw new Error(`${packageName}/store: ${call}: cannot run ${tool} (rebuild it with ` +
                    `\`npm rebuild ${packageName}\`): ${result.error.message}`, { cause: result.error });
  }
  if (result.status !== 0) {
    const reason = result.stderr.trim()
      .replace(/^\(standard input\):/gm, 'line ')
      .replace(/^registry-store: /gm, '')
      .replace(/ \(see registry-store --help\)$/gm, '');
    const error = new Error(`${packageName}/store: ${call}: ${reason || `registry-store ended with ${result.signal || result.status}`}`);
    error.status = result.status;
    throw error;
  }
  return result.stdout;
}

// text is a whole .reg file: a string, or its bytes (UTF-16LE with BOM, or UTF-8).
function importReg(text) {
  if (typeof text !== 'string' && !(text instanceof Uint8Array)) {
    onWindows('importReg');
    throw new TypeError(`${packageName}/store: importReg: the .reg text is a string or a Buffer, not ${typeof text}`);
  }
  runTool('importReg', ['import', '-'], text);
}

function exportReg(key) {
  return runTool('exportReg', key === undefined ? ['export'] : ['export', String(key)]);
}

function clear(hive) {
  runTool('clear', hive === undefined ? ['clear'] : ['clear', String(hive)]);
}

const prefix = `${packageName}-store-`;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code !== 'ESRCH';
  }
}

// Test runners end their workers with a signal (Vitest's forks pool does), which runs no
// exit handler: the stores of processes that are gone are removed by the next one made.
function removeOrphans() {
  const tmp = os.tmpdir();
  let names = [];
  try {
    names = fs.readdirSync(tmp);
  } catch {}
  for (const name of names) {
    const match = name.startsWith(prefix) && /^(\d+)-/.exec(name.slice(prefix.length));
    if (!match || alive(Number(match[1]))) continue;
    const dir = path.join(tmp, name);
    try {
      if (fs.lstatSync(dir).uid === process.getuid()) fs.rmSync(dir, { recursive: true, force: true });
    } catch {}
  }
}

function temporaryStore() {
  onWindows('temporaryStore');
  removeOrphans();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}${process.pid}-`));
  const before = process.env.REGISTRY_STORE;
  process.env.REGISTRY_STORE = dir;
  // Jest gives each test file a copy of process.env that the add-on never sees: it would
  // go on using the store the process started with, perhaps the user's own.
  const seen = /^Store directory now: (.*)$/m.exec(runTool('temporaryStore', ['--help']));
  if (!seen || seen[1] !== dir) {
    if (before === undefined) delete process.env.REGISTRY_STORE;
    else process.env.REGISTRY_STORE = before;
    fs.rmSync(dir, { recursive: true, force: true });
    throw new Error(`${packageName}/store: temporaryStore: process.env here is not the process's ` +
                    'environment (Jest gives each test file a copy), so the add-on would not use the ' +
                    'new store; set REGISTRY_STORE before the test runner starts, or call ' +
                    'temporaryStore() in its global setup');
  }
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

module.exports = { importReg, exportReg, clear, temporaryStore };
