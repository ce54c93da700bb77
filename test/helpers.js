'use strict';
// Shared test plumbing: a fresh store per test file, .reg imports, child processes.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const tool = path.join(root, 'build', 'Release', 'registry-store');
const fixtures = path.join(__dirname, 'fixtures');

// Points this process (and the children it starts) at an empty store of its own.
function freshStore() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-test-'));
  const store = path.join(dir, 'store');
  process.env.REGISTRY_STORE = store;
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return store;
}

function runTool(args, options = {}) {
  const result = spawnSync(tool, args, { encoding: 'utf8', env: process.env, ...options });
  if (result.error) throw result.error;
  return result;
}

// Imports .reg text or a fixture file; throws with the tool's message on failure.
function importReg(textOrFixture) {
  let file = path.join(fixtures, textOrFixture);
  if (!/\.reg$/.test(textOrFixture)) {
    file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'registry-reg-')), 'in.reg');
    fs.writeFileSync(file, 'Windows Registry Editor Version 5.00\n\n' + textOrFixture + '\n');
  }
  const result = runTool(['import', file]);
  if (result.status !== 0) throw new Error(`import failed: ${result.stderr}`);
}

// hex(N): data of a .reg file.
function hexData(type, bytes) {
  return `hex(${type.toString(16)}):` + [...bytes].map((b) => b.toString(16).padStart(2, '0')).join(',');
}

// UTF-16LE bytes of a JavaScript string, as the registry stores text.
function wide(text) {
  return Buffer.from(text, 'utf16le');
}

// Runs JavaScript in a new Node process against the same store; returns its stdout.
function runNode(code, options = {}) {
  return runNodeAs([], code, options);
}

// Every file below dir with its bytes, to show that nothing changed.
function snapshot(dir) {
  const files = {};
  if (!fs.existsSync(dir)) return files;
  for (const name of fs.readdirSync(dir)) {
    // Readers keep SQLite's shared-memory index up to date; it holds no data.
    if (name.endsWith('-shm')) continue;
    const full = path.join(dir, name);
    const stat = fs.lstatSync(full);
    files[name] = stat.isFile() ? fs.readFileSync(full).toString('base64') : stat.mode;
  }
  return files;
}

// Whether every tool the tests use must be here: .ci/run installs them all and sets
// REGISTRY_REQUIRE_TOOLS=1.
function toolsRequired() {
  return process.env.REGISTRY_REQUIRE_TOOLS === '1';
}

// A test that cannot run here (a tool or a privilege missing) is skipped, saying why,
// except where tools are required: there the absence is a failure.
function skipUnlessRequired(t, reason) {
  if (toolsRequired()) throw new Error(`${reason} (REGISTRY_REQUIRE_TOOLS=1)`);
  t.skip(reason);
}

// Whether a tool the test needs is here; when it is not, the test is skipped.
function needTool(t, command, args = ['--version']) {
  const probe = spawnSync(command, args, { stdio: 'ignore' });
  if (!probe.error && probe.status === 0) return true;
  skipUnlessRequired(t, `${command} not installed`);
  return false;
}

// The command prefix that runs a child as an unprivileged user when we are root, so a
// refusal the test expects is real; empty when we are not root; null (the test
// skipped) when root has no setpriv.
function unprivilegedPrefix(t) {
  if (process.getuid() !== 0) return [];
  if (!needTool(t, 'setpriv')) return null;
  return ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'];
}

// runNode through a prefix from unprivilegedPrefix: as that user when we are root.
function runNodeAs(prefix, code, options = {}) {
  const argv = [...prefix, process.execPath, '-e', code];
  const result = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8', cwd: root, env: process.env, ...options });
  if (result.error) throw result.error;
  return result;
}

// SQLite's own verdict on a hive file: 'ok' or the problems it found.
function integrityCheck(file) {
  const result = spawnSync('sqlite3', [file, 'PRAGMA integrity_check;'], { encoding: 'utf8' });
  if (result.error) throw result.error;
  return (result.stdout + result.stderr).trim();
}

module.exports = {
  root,
  tool,
  fixtures,
  freshStore,
  runTool,
  importReg,
  hexData,
  wide,
  runNode,
  snapshot,
  toolsRequired,
  skipUnlessRequired,
  runNodeAs,
  needTool,
  unprivilegedPrefix,
  integrityCheck,
};
