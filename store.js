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
function runTool(call, args, input) {
  onWindows(call);
  const tool = findTool();
  const result = spawnSync(tool, args, { input, env: process.env, encoding: 'utf8', maxBuffer: Infinity });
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

function temporaryStore() {
  onWindows('temporaryStore');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${packageName}-store-`));
  process.env.REGISTRY_STORE = dir;
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

module.exports = { importReg, exportReg, clear, temporaryStore };
