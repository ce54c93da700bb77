'use strict';
// The package's store helper, as a user's tests load it: require('<package>/store').
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, fixtures } = require('./helpers');

const { name: packageName } = require('../package.json');
const helper = `${packageName}/store`;
const store = require(helper);
const registry = require(root);

// The first call, before anything else touches the store: this file's own store.
const dir = store.temporaryStore();

// Runs code in a new Node process; returns how it ended.
function child(code, env = process.env) {
  return spawnSync(process.execPath, ['-e', code], { cwd: root, env, encoding: 'utf8' });
}

test('temporaryStore points REGISTRY_STORE at a new empty directory, removed at exit', () => {
  assert.equal(process.env.REGISTRY_STORE, dir);
  assert.deepEqual(fs.readdirSync(dir), []);
  const made = child(`
    const store = require(${JSON.stringify(helper)});
    const first = store.temporaryStore();
    const second = store.temporaryStore();
    store.importReg('Windows Registry Editor Version 5.00\\n\\n[HKCU\\\\Software\\\\Helper]\\n"v"="x"\\n');
    console.log(JSON.stringify([first, second, process.env.REGISTRY_STORE, require('fs').readdirSync(second)]));`);
  assert.equal(made.status, 0, made.stderr);
  const [first, second, current, files] = JSON.parse(made.stdout);
  assert.notEqual(first, second);
  assert.equal(current, second);
  assert.ok(files.includes('user.db'), files.join(' '));
  assert.equal(fs.existsSync(first), false);
  assert.equal(fs.existsSync(second), false);
});

test('a store left by a killed process is removed by the next temporaryStore', () => {
  const killed = child(`
    const dir = require(${JSON.stringify(helper)}).temporaryStore();
    require('fs').writeSync(1, dir);
    process.kill(process.pid, 'SIGKILL');`);
  assert.equal(killed.signal, 'SIGKILL', killed.stderr);
  assert.ok(fs.existsSync(killed.stdout), killed.stdout);
  const next = child(`require(${JSON.stringify(helper)}).temporaryStore();`);
  assert.equal(next.status, 0, next.stderr);
  assert.equal(fs.existsSync(killed.stdout), false);
  assert.ok(fs.existsSync(dir), 'a live process keeps its store');
});

test('where process.env is a copy the add-on does not see, temporaryStore refuses', () => {
  // As Jest runs a test file: its own process object, with a copy of the environment.
  const result = child(`
    const fs = require('fs');
    const path = require('path');
    const vm = require('vm');
    const { createRequire } = require('module');
    const file = require.resolve(${JSON.stringify(helper)});
    const sandboxed = Object.create(process);
    sandboxed.env = { ...process.env };
    const module = { exports: {} };
    vm.compileFunction(fs.readFileSync(file, 'utf8'), ['exports', 'require', 'module', '__filename', '__dirname', 'process'])(
      module.exports, createRequire(file), module, file, path.dirname(file), sandboxed);
    let message = 'returned';
    try { module.exports.temporaryStore(); } catch (error) { message = error.message; }
    const left = fs.readdirSync(require('os').tmpdir()).filter((name) => name.includes('-store-' + process.pid + '-'));
    console.log(JSON.stringify({ message, seen: sandboxed.env.REGISTRY_STORE, left }));`);
  assert.equal(result.status, 0, result.stderr);
  const { message, seen, left } = JSON.parse(result.stdout);
  assert.match(message, /temporaryStore: process\.env here is not the process's environment \(Jest gives each test file a copy\)/);
  assert.equal(seen, dir);
  assert.deepEqual(left, []);
});

test('importReg seeds what the add-on reads; exportReg gives it back as .reg text', () => {
  const text = fs.readFileSync(path.join(fixtures, 'tool-roundtrip.reg'), 'utf8');
  store.importReg(text);
  assert.equal(store.exportReg('HKEY_CURRENT_USER\\Software\\ToolRoundTrip'), text);
  assert.equal(store.exportReg('hkcu\\software\\toolroundtrip'), text);
  // Bytes as a file has them: UTF-16LE with BOM and CRLF.
  store.importReg(Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(
    'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Helper]\r\n"Wide"="ünïcode"\r\n', 'utf16le')]));
  assert.equal(registry.getString('HKEY_LOCAL_MACHINE\\Software\\Helper', 'Wide', 'missing'), 'ünïcode');
  assert.match(store.exportReg(), /^Windows Registry Editor Version 5\.00\n\n\[HKEY_LOCAL_MACHINE\]\n/);
  assert.throws(() => store.exportReg('HKCU\\Software\\NoSuchKey'),
                new RegExp(`^Error: ${packageName}/store: exportReg: export: HKCU\\\\Software\\\\NoSuchKey: no such key$`));
  assert.throws(() => store.exportReg('HKEY_USERS'), /exportReg: export: HKEY_USERS: unknown root key/);
});

test('a bad .reg text changes nothing in either hive and names its line', () => {
  store.importReg('Windows Registry Editor Version 5.00\n\n[HKCU\\Software\\Kept]\n"v"="before"\n');
  // Read through the tool: opening a hive file here would drop the add-on's SQLite locks.
  const before = store.exportReg();
  const bad = [
    ['Windows Registry Editor Version 5.00\n\n[HKLM\\Software\\Half]\n"a"="1"\n\n[HKCU\\Software\\Kept]\n"v"="after"\n"w"=hex:zz\n',
     /^Error: [^:]+\/store: importReg: line 8: /],
    ['[HKCU\\Software\\NoHeader]\n"v"="x"\n', /importReg: line 1: /],
    ['', /importReg: line 1: /],
  ];
  for (const [text, message] of bad) {
    assert.throws(() => store.importReg(text), (error) => {
      assert.match(String(error), message);
      assert.equal(error.status, 1);
      return true;
    }, text);
    assert.equal(store.exportReg(), before, text);
  }
  assert.equal(registry.getString('HKEY_CURRENT_USER\\Software\\Kept', 'v', 'missing'), 'before');
  assert.equal(registry.getString('HKEY_LOCAL_MACHINE\\Software\\Half', 'a', 'missing'), 'missing');
  assert.throws(() => store.importReg(undefined), /^TypeError: .*importReg: the \.reg text is a string or a Buffer/);
});

test('clear empties one hive or both, seen at once by this process', () => {
  store.importReg('Windows Registry Editor Version 5.00\n\n[HKCU\\Software\\Clear]\n"v"="user"\n\n' +
                  '[HKLM\\Software\\Clear]\n"v"="machine"\n');
  assert.equal(registry.getString('Software\\Clear', 'v', 'none'), 'user');
  store.clear('HKCU');
  assert.equal(registry.getString('Software\\Clear', 'v', 'none'), 'machine');
  store.clear();
  assert.equal(registry.getString('Software\\Clear', 'v', 'none'), 'none');
  assert.throws(() => store.clear('HKCR'), /clear: clear: HKCR: not a hive/);
});

test('a hive file that is not a store fails every call with its name, and is left alone', () => {
  const other = path.join(path.dirname(dir), `${path.basename(dir)}-hostile`);
  fs.mkdirSync(other);
  const hive = path.join(other, 'user.db');
  fs.writeFileSync(hive, Buffer.alloc(8192, 0x5a));
  const saved = process.env.REGISTRY_STORE;
  process.env.REGISTRY_STORE = other;
  try {
    for (const call of [() => store.importReg(fs.readFileSync(path.join(fixtures, 'tool-good.reg'))),
                        () => store.exportReg('HKCU'), () => store.clear(), () => store.clear('HKCU')]) {
      assert.throws(call, (error) => error.message.includes(`${hive}: file is not a database`), String(call));
    }
    assert.ok(fs.readFileSync(hive).equals(Buffer.alloc(8192, 0x5a)));
  } finally {
    process.env.REGISTRY_STORE = saved;
    fs.rmSync(other, { recursive: true, force: true });
  }
});

test('on Windows each call says there is no store, and changes nothing', () => {
  const result = child(`
    Object.defineProperty(process, 'platform', { value: 'win32' });
    const store = require(${JSON.stringify(helper)});
    const calls = { importReg: () => store.importReg('x'), exportReg: () => store.exportReg('HKCU'),
                    clear: () => store.clear(), temporaryStore: () => store.temporaryStore() };
    const messages = {};
    for (const [name, call] of Object.entries(calls)) {
      try { call(); messages[name] = 'returned'; } catch (error) { messages[name] = error.message; }
    }
    console.log(JSON.stringify({ messages, store: process.env.REGISTRY_STORE }));`);
  assert.equal(result.status, 0, result.stderr);
  const { messages, store: after } = JSON.parse(result.stdout);
  for (const name of ['importReg', 'exportReg', 'clear', 'temporaryStore']) {
    assert.match(messages[name], new RegExp(`^${packageName}/store: ${name}: there is no store on Windows`), name);
  }
  assert.equal(after, dir);
});

test('the helper adds nothing to the add-on\'s exports and loads from an ES module', async () => {
  assert.deepEqual(Object.keys(registry), ['getString', 'getKeyValues', 'getUInt32', 'setUInt32', 'setString']);
  assert.deepEqual(Object.keys(store).sort(), ['clear', 'exportReg', 'importReg', 'temporaryStore']);
  const imported = await import(helper);
  assert.equal(imported.importReg, store.importReg);
  assert.equal(imported.default, store);
});
