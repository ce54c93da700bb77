'use strict';
// The registry-store command: .reg import and export against a store of this file's own.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, tool, fixtures, freshStore, runTool, hexData, snapshot, needTool, skipUnlessRequired } = require('./helpers');

const store = freshStore();
const scratch = path.dirname(store);
let stores = 0;

// Another empty store beside this file's one, for the far side of a round trip.
function otherStore() {
  return path.join(scratch, `other-${++stores}`);
}

function run(args, storeDir = store) {
  return runTool(args, { env: { ...process.env, REGISTRY_STORE: storeDir } });
}

function ok(args, storeDir) {
  const result = run(args, storeDir);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stderr, '');
  return result.stdout;
}

function fixture(name) {
  return path.join(fixtures, name);
}

function scratchFile(name, content) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, content);
  return file;
}

test('an export reads back to the same text, in a fresh store and through --utf16', () => {
  const key = 'HKEY_CURRENT_USER\\Software\\ToolRoundTrip';
  const text = fs.readFileSync(fixture('tool-roundtrip.reg'), 'utf8');
  ok(['import', fixture('tool-roundtrip.reg')]);
  const exported = ok(['export', key]);
  assert.equal(exported, text);
  // The header keeps the stored case whatever case the key is named in.
  assert.equal(ok(['export', 'hkcu\\SOFTWARE\\toolroundtrip']), text);

  const second = otherStore();
  ok(['import', scratchFile('round-trip.reg', exported)], second);
  assert.equal(ok(['export', key], second), text);

  const wide = runTool(['export', '--utf16', key], { encoding: 'buffer', env: process.env });
  assert.equal(wide.status, 0);
  assert.deepEqual([...wide.stdout.subarray(0, 2)], [0xff, 0xfe]);
  assert.equal(wide.stdout.subarray(2).toString('utf16le'), text.replace(/\n/g, '\r\n'));
  const third = otherStore();
  ok(['import', scratchFile('round-trip-16.reg', wide.stdout)], third);
  assert.equal(ok(['export', key], third), text);
});

test('oversized values and long lines survive a round trip', () => {
  const key = 'HKEY_LOCAL_MACHINE\\Software\\ToolBig';
  const big = Buffer.alloc(8192, 0xab);
  const odd = Buffer.alloc(4098, 0x41);
  const name = 'n'.repeat(5000);
  ok(['import', scratchFile('big.reg', `Windows Registry Editor Version 5.00

[${key}]
"Binary"=${hexData(3, big).replace('hex(3):', 'hex:')}
"Text4098"=${hexData(1, odd)}
"${name}"="${'v'.repeat(100000)}"
`)]);
  const exported = ok(['export', key]);
  const lines = exported.split('\n');
  // Each hex value wrapped onto continuation lines with every byte kept; text never wrapped.
  const entry = (start) => exported.slice(exported.indexOf(start)).split(/\n(?! {2})/)[0];
  for (const [start, bytes] of [['"Binary"=hex:', big.length], ['"Text4098"=hex(1):', odd.length]]) {
    const text = entry(start);
    assert.ok(text.includes(',\\\n  '), `${start} is wrapped`);
    assert.equal(text.slice(start.length).replace(/\\\n {2}/g, '').split(',').length, bytes, start);
  }
  assert.ok(lines.includes(`"${name}"="${'v'.repeat(100000)}"`));
  for (const line of lines) {
    if (/=hex|^ {2}/.test(line)) assert.ok(line.length <= 80, line);
  }
  const second = otherStore();
  ok(['import', scratchFile('big-back.reg', exported)], second);
  assert.equal(ok(['export', key], second), exported);
});

test('a UTF-16LE file with BOM and CRLF', () => {
  ok(['import', fixture('tool-utf16.reg')]);
  assert.equal(ok(['export', 'HKCU\\Software\\ToolUtf16']), `Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\ToolUtf16]

[HKEY_CURRENT_USER\\Software\\ToolUtf16\\Ключ]
"Имя"="значение 😀"
"Path"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00

`);
});

test('a REGEDIT4 file: narrow hex(2) and hex(7) become UTF-16', () => {
  ok(['import', fixture('tool-regedit4.reg')]);
  assert.equal(ok(['export', 'HKLM\\Software\\ToolRegedit4']), `Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\ToolRegedit4]
"Text"="café"
"Expand"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00
"Multi"=hex(7):61,00,00,00,e9,00,00,00,00,00
"Bin"=hex:01,02

`);
});

test('continuation lines, comments, blank lines, UTF-8 BOM and CRLF', () => {
  ok(['import', fixture('tool-continuation.reg')]);
  assert.equal(ok(['export', 'HKCU\\Software\\ToolContinuation']), `Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\ToolContinuation]
"Bytes"=hex:01,02,03,04,05
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Text"="one line \\\\"

`);
});

test('[-key] removes a key with everything below it, "name"=- one value', () => {
  ok(['import', scratchFile('delete-setup.reg', `Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\ToolDelete\\Keep]
"a"="1"
"b"="2"

[HKEY_CURRENT_USER\\Software\\ToolDelete\\Gone\\Deep]
"x"=dword:00000001
`)]);
  ok(['import', fixture('tool-delete.reg')]);
  assert.equal(ok(['export', 'HKCU\\Software\\ToolDelete']), `Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\ToolDelete]

[HKEY_CURRENT_USER\\Software\\ToolDelete\\Keep]
"a"="1"

`);
});

test('HKEY_CLASSES_ROOT is the merged view of both hives', () => {
  ok(['import', scratchFile('classes.reg', `Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Classes\\.toolext]
@="machine"
"OnlyMachine"="m"

[HKEY_CURRENT_USER\\Software\\Classes\\.toolext]
@="user"
`)]);
  assert.equal(ok(['export', 'HKCR\\.toolext']), `Windows Registry Editor Version 5.00

[HKEY_CLASSES_ROOT\\.toolext]
@="user"
"OnlyMachine"="m"

`);
});

test('an export of everything gives HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER', () => {
  const text = ok(['export']);
  assert.ok(text.startsWith('Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n'));
  assert.ok(text.indexOf('[HKEY_LOCAL_MACHINE\\Software\\ToolRegedit4]') <
            text.indexOf('\n[HKEY_CURRENT_USER]\n'));
  const second = otherStore();
  ok(['import', scratchFile('everything.reg', text)], second);
  assert.equal(ok(['export'], second), text);
});

test('a bad file changes nothing, with FILE:LINE: reason on stderr', () => {
  const cases = [
    [['tool-bad-header.reg'], 'tool-bad-header.reg:1: '],
    [['tool-bad-hex.reg'], 'tool-bad-hex.reg:5: '],
    [['tool-unterminated.reg'], 'tool-unterminated.reg:5: '],
    [['tool-unknown-root.reg'], 'tool-unknown-root.reg:5: '],
    [['tool-bad-escape.reg'], 'tool-bad-escape.reg:5: '],
    [['tool-good.reg', 'tool-bad-hex.reg'], 'tool-bad-hex.reg:5: '],
  ];
  const missing = otherStore();
  const before = snapshot(store);
  assert.notDeepEqual(before, {});
  for (const [files, where] of cases) {
    for (const storeDir of [store, missing]) {
      const result = run(['import', ...files.map(fixture)], storeDir);
      assert.equal(result.status, 1, files.join(' '));
      assert.ok(result.stderr.includes(path.join(fixtures, where)), result.stderr);
    }
    assert.deepEqual(snapshot(store), before, files.join(' '));
    assert.equal(fs.existsSync(missing), false, files.join(' '));
  }
  assert.equal(run(['export', 'HKCU\\Software\\ToolGood']).status, 1);
});

// Runs the tool and checks how it ended: status, and stderr matched where given.
function expectRun(args, status, stderr, storeDir) {
  const result = run(args, storeDir);
  assert.equal(result.status, status, `${args.join(' ')}: ${result.stderr}`);
  if (stderr) assert.match(result.stderr, stderr, args.join(' '));
  return result.stdout;
}

test('add takes every type import knows; what it writes imports back the same', () => {
  const key = 'HKCU\\Software\\ToolAdd';
  const cases = [
    ['REG_SZ', 'héllo "wörld" \\', '"v"="héllo \\"wörld\\" \\\\"'],
    ['reg_sz', '', '"v"=""'],
    ['REG_EXPAND_SZ', '%HOME%', '"v"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00'],
    ['REG_MULTI_SZ', 'a\\0b', '"v"=hex(7):61,00,00,00,62,00,00,00,00,00'],
    ['REG_MULTI_SZ', '', '"v"=hex(7):00,00'],
    ['REG_DWORD', '4294967295', '"v"=dword:ffffffff'],
    ['REG_DWORD', '0x10', '"v"=dword:00000010'],
    ['REG_DWORD', '010', '"v"=dword:0000000a'],
    // A negative decimal is stored as setUInt32 stores it.
    ['REG_DWORD', '-1', '"v"=dword:ffffffff'],
    ['REG_DWORD', '-2147483648', '"v"=dword:80000000'],
    ['REG_DWORD_BIG_ENDIAN', '-2', '"v"=hex(5):ff,ff,ff,fe'],
    ['REG_DWORD_BIG_ENDIAN', '1', '"v"=hex(5):00,00,00,01'],
    ['REG_QWORD', '0x0102030405060708', '"v"=hex(b):08,07,06,05,04,03,02,01'],
    ['REG_QWORD', '18446744073709551615', '"v"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff'],
    ['REG_BINARY', 'deadBEEF', '"v"=hex:de,ad,be,ef'],
    ['REG_BINARY', '0a,b,0c', '"v"=hex:0a,0b,0c'],
    ['REG_BINARY', '', '"v"=hex:'],
    ['REG_NONE', 'ff', '"v"=hex(0):ff'],
    ['REG_LINK', '41,00', '"v"=hex(6):41,00'],
    // A number is any type, its data bytes as hex(N): takes them.
    ['4', '01020304', '"v"=dword:04030201'],
    ['0xffff0001', '0001', '"v"=hex(ffff0001):00,01'],
  ];
  for (const [type, data, line] of cases) {
    ok(['add', key, 'v', type, data]);
    assert.equal(ok(['query', key, 'V']), `${line}\n`, `${type} ${data}`);
    const second = otherStore();
    ok(['import', scratchFile('add.reg', `Windows Registry Editor Version 5.00\n\n[${key}]\n${line}\n`)], second);
    assert.equal(ok(['export', key], second), ok(['export', key]), `${type} ${data}`);
  }
  // The unnamed value, and a key made on its own.
  ok(['add', `${key}\\Sub\\`, '', 'REG_SZ', 'unnamed']);
  ok(['add', `${key}\\Alone`]);
  assert.equal(ok(['export', key]), `Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\ToolAdd]
"v"=hex(ffff0001):00,01

[HKEY_CURRENT_USER\\Software\\ToolAdd\\Alone]

[HKEY_CURRENT_USER\\Software\\ToolAdd\\Sub]
@="unnamed"

`);
});

test('add refuses what does not fit as a usage error, and writes nothing', () => {
  const key = 'HKCU\\Software\\ToolAddRefused';
  const deep = 'HKCU' + '\\k'.repeat(513);
  const cases = [
    [[key, 'v', 'REG_DWORD', '-2147483649'], /a 32-bit value is a decimal number from -2147483648 to 4294967295/],
    [[key, 'v', 'REG_DWORD', '-0x1'], /a 32-bit value/],
    [[key, 'v', 'REG_DWORD', '-'], /a 32-bit value/],
    [[key, 'v', 'REG_DWORD', '+1'], /a 32-bit value/],
    [[key, 'v', 'REG_DWORD', '4294967296'], /a 32-bit value/],
    [[key, 'v', 'REG_DWORD', '0x'], /a 32-bit value/],
    [[key, 'v', 'REG_DWORD', ' 1'], /a 32-bit value/],
    [[key, 'v', 'REG_QWORD', '18446744073709551616'], /a REG_QWORD is a number/],
    [[key, 'v', 'REG_BINARY', 'abc'], /not hex bytes/],
    [[key, 'v', 'REG_BINARY', '0a,,0b'], /not hex bytes/],
    [[key, 'v', 'REG_BINARY', '0a,'], /not hex bytes/],
    [[key, 'v', 'REG_TEXT', 'x'], /unknown type "REG_TEXT"/],
    [[key, 'v', '0x100000000', '00'], /unknown type/],
    [[`${key}\\\\Doubled`, 'v', 'REG_SZ', 'x'], /empty key name in path/],
    [[`${key}\\Two\\\\`, 'v', 'REG_SZ', 'x'], /empty key name in path/],
    [[deep], /keys nest at most 512 levels below their root/],
    [['HKEY_USERS\\x'], /unknown root key "HKEY_USERS"/],
  ];
  for (const [args, stderr] of cases) expectRun(['add', ...args], 2, stderr);
  expectRun(['query', key], 1, /no such key/);
  expectRun(['query', 'HKCU\\k'], 1, /no such key/);
  ok(['add', deep.slice(0, -2)]);  // 512 levels fit
});

test('query shows a value, or a key\'s values and its subkeys one level down', () => {
  ok(['import', fixture('tool-query.reg')]);
  const key = 'HKCU\\Software\\ToolQuery';
  const cases = [
    [['hkcu\\software\\toolquery\\'], 0, `[HKEY_CURRENT_USER\\Software\\ToolQuery]
@="unnamed"
"Name"="value"
"Count"=dword:00000002

[HKEY_CURRENT_USER\\Software\\ToolQuery\\First]
[HKEY_CURRENT_USER\\Software\\ToolQuery\\Second]
`],
    [[`${key}\\First`], 0, `[HKEY_CURRENT_USER\\Software\\ToolQuery\\First]
"Hidden"="only in a query of First itself"

[HKEY_CURRENT_USER\\Software\\ToolQuery\\First\\Deeper]
`],
    [[`${key}\\First\\Deeper`], 0, '[HKEY_CURRENT_USER\\Software\\ToolQuery\\First\\Deeper]\n\n'],
    [[key, 'NAME'], 0, '"Name"="value"\n'],
    [[key, ''], 0, '@="unnamed"\n'],
    [[key, 'Missing'], 1, '', /ToolQuery: no value named "Missing"/],
    [[`${key}\\First\\Deeper`, ''], 1, '', /no unnamed value/],
    [[`${key}\\Missing`], 1, '', /no such key/],
    [[`${key}\\\\First`], 2, '', /empty key name in path/],
  ];
  for (const [args, status, stdout, stderr] of cases) {
    assert.equal(expectRun(['query', ...args], status, stderr), stdout, args.join(' '));
  }
  // A trailing backslash names the key for export too.
  assert.match(ok(['export', `${key}\\Second\\`]), /^\[HKEY_CURRENT_USER\\Software\\ToolQuery\\Second\]$/m);
});

test('delete removes a key with everything below it, or one value', () => {
  ok(['import', scratchFile('delete-more.reg', fs.readFileSync(fixture('tool-query.reg'), 'utf8')
    .replace(/ToolQuery/g, 'ToolDeleteMore'))]);
  const key = 'HKCU\\Software\\ToolDeleteMore';
  const cases = [
    [[key, 'name'], 0],
    [[key, 'Name'], 1, /no value named "Name"/],
    [[key, ''], 0],
    [[key, ''], 1, /no unnamed value/],
    [[`${key}\\first\\`], 0],
    [[`${key}\\First`], 1, /no such key/],
    [[`${key}\\Missing`, 'v'], 1, /no such key/],
    [['HKCU'], 2, /a root key cannot be deleted/],
    [['HKCU\\'], 2, /a root key cannot be deleted/],
  ];
  for (const [args, status, stderr] of cases) expectRun(['delete', ...args], status, stderr);
  assert.equal(ok(['export', key]), `Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\ToolDeleteMore]
"Count"=dword:00000002

[HKEY_CURRENT_USER\\Software\\ToolDeleteMore\\Second]

`);
});

test('clear empties one hive or the whole store, seen at once by a process that has it open', () => {
  const registry = require(root);
  const cleared = otherStore();
  const before = process.env.REGISTRY_STORE;
  ok(['clear'], cleared);
  assert.equal(fs.existsSync(cleared), false, 'clearing a missing store makes nothing');
  process.env.REGISTRY_STORE = cleared;
  try {
    ok(['import', fixture('tool-good.reg')], cleared);
    ok(['add', 'HKLM\\Software\\ToolClear', 'v', 'REG_SZ', 'machine'], cleared);
    assert.equal(registry.getString('HKEY_CURRENT_USER\\Software\\ToolGood', 'v', 'none'), 'from the first file');
    ok(['clear', 'hkcu'], cleared);
    assert.equal(registry.getString('HKEY_CURRENT_USER\\Software\\ToolGood', 'v', 'none'), 'none');
    assert.equal(registry.getString('HKEY_LOCAL_MACHINE\\Software\\ToolClear', 'v', 'none'), 'machine');
    ok(['clear'], cleared);
    assert.equal(registry.getString('HKEY_LOCAL_MACHINE\\Software\\ToolClear', 'v', 'none'), 'none');
    assert.equal(ok(['export'], cleared),
                 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_CURRENT_USER]\n\n');
    assert.deepEqual(fs.readdirSync(cleared).filter((f) => f.endsWith('.db')).sort(), ['machine.db', 'user.db']);
    assert.equal(registry.setString('HKEY_CURRENT_USER\\Software\\ToolClear', 'v', 'again'), true);
  } finally {
    process.env.REGISTRY_STORE = before;
  }
  const notHives = [['HKCR', /not a hive/], ['HKCU\\Software', /not a hive/], ['HKEY_USERS', /unknown root/]];
  for (const [hive, stderr] of notHives) {
    expectRun(['clear', hive], 2, stderr, cleared);
  }
});

test('import - reads standard input', () => {
  const text = 'Windows Registry Editor Version 5.00\n\n[HKCU\\Software\\ToolStdin]\n"v"="in"\n';
  const piped = (input) => runTool(['import', '-'], { input, env: process.env });
  assert.equal(piped(text).status, 0);
  assert.equal(ok(['query', 'HKCU\\Software\\ToolStdin', 'v']), '"v"="in"\n');
  const bad = piped(text.replace('"in"', 'in'));
  assert.equal(bad.status, 1);
  assert.match(bad.stderr, /^\(standard input\):4: /);
});

// A real hive of ours, with everything in its one file.
function realHive() {
  const made = otherStore();
  ok(['add', 'HKCU\\Software\\ToolHostile', 'v', 'REG_SZ', 'x'.repeat(5000)], made);
  return fs.readFileSync(path.join(made, 'user.db'));
}

test('store errors name the hive file and the reason; a hive not ours fails every command', () => {
  const real = realHive();
  const patched = (offset, bytes) => {
    const copy = Buffer.from(real);
    Buffer.from(bytes).copy(copy, offset);
    return copy;
  };
  // Each puts what the store cannot use at user.db (or, as a string, at the store's path).
  const setups = [
    ['REGISTRY_STORE names a file', /Not a directory/, 'a file'],
    ['random bytes', /file is not a database/, Buffer.alloc(8192, 0x5a)],
    ['another application\'s database', /another application's database/, patched(68, [0, 0, 0, 1])],
    ['a newer version', /version 3/, patched(60, [0, 0, 0, 3])],
    // Its header and schema read as ours; the first read of a key finds the damage.
    ['damaged past its first page', /malformed/,
     Buffer.concat([real.subarray(0, 4096), Buffer.alloc(real.length - 4096, 0xff)])],
  ];
  const commands = [
    ['export'], ['export', 'HKCU'], ['query', 'HKCU'], ['query', 'HKCU\\Software\\ToolHostile', 'v'],
    ['add', 'HKCU\\Software\\X', 'v', 'REG_SZ', 'x'], ['import', fixture('tool-good.reg')],
    ['delete', 'HKCU\\Software\\ToolHostile'], ['delete', 'HKCU\\Software\\ToolHostile', 'v'],
    ['clear'], ['clear', 'HKCU'],
  ];
  for (const [name, reason, content] of setups) {
    const dir = otherStore();
    const hive = path.join(dir, 'user.db');
    if (typeof content === 'string') {
      fs.writeFileSync(dir, content);
    } else {
      fs.mkdirSync(dir);
      fs.writeFileSync(hive, content);
    }
    for (const args of commands) {
      const what = `${name}: ${args.join(' ')}`;
      const result = run(args, dir);
      assert.equal(result.status, 1, `${what}: ${result.stderr}`);
      assert.equal(result.stdout, '', what);
      assert.ok(result.stderr.includes(`${hive}: `), `${what}: ${result.stderr}`);
      assert.match(result.stderr, reason, what);
      if (typeof content !== 'string') assert.ok(fs.readFileSync(hive).equals(content), `${what} changed the hive`);
    }
  }
});

// A full disk and a read-only mount, each in a mount namespace of its own.
test('a full disk and a read-only mount are named as such', (t) => {
  if (process.getuid() !== 0) return skipUnlessRequired(t, 'needs root to mount file systems');
  if (!needTool(t, 'unshare', ['--version'])) return;
  const dir = otherStore();
  fs.mkdirSync(dir, { mode: 0o700 });
  ok(['add', 'HKCU\\Software\\Mounted', 'v', 'REG_SZ', 'stored'], dir);
  const big = scratchFile('disk-full.reg', ['Windows Registry Editor Version 5.00', '',
    ...Array.from({ length: 20000 }, (_, i) => `[HKEY_CURRENT_USER\\Software\\Full\\K${i}]\n"v"="${'x'.repeat(50)}"\n`)].join('\n'));
  const inNamespace = (mount, ...commands) => {
    const script = `set -e; ${mount}; ${commands.map((c) => `"$TOOL" ${c} || echo "status $?"`).join('; ')}`;
    return spawnSync('unshare', ['-m', 'sh', '-c', script],
      { encoding: 'utf8', env: { ...process.env, TOOL: tool, REGISTRY_STORE: dir, DIR: dir, BIG: big } });
  };
  const hive = path.join(dir, 'user.db');
  const readOnly = inNamespace('mount --bind "$DIR" "$DIR"; mount -o remount,ro,bind "$DIR"',
    'query HKCU\\\\Software\\\\Mounted', 'add HKCU\\\\Software\\\\Mounted v REG_SZ x');
  assert.equal(readOnly.stdout, 'status 1\nstatus 1\n', readOnly.stderr);
  const reason = `${hive}: cannot be read: the file system is mounted read-only`;
  assert.equal(readOnly.stderr.split(reason).length, 3, readOnly.stderr);
  assert.doesNotMatch(readOnly.stderr, /No such file/);
  // A copy of the hive on a file system too small for the import.
  const full = inNamespace('cp "$DIR/user.db" "$DIR.copy"; mount -t tmpfs -o size=300k,mode=0700 tmpfs "$DIR"; cp "$DIR.copy" "$DIR/user.db"',
    'import "$BIG"', 'query HKCU\\\\Software\\\\Mounted');
  assert.match(full.stdout, /^status 1\n/, full.stderr);
  assert.match(full.stderr, new RegExp(`cannot set the value: ${hive}: database or disk is full`), full.stderr);
  assert.doesNotMatch(full.stderr, /savepoint|no transaction/);
  // The import rolled back whole, and the hive reads on.
  assert.match(full.stdout + full.stderr, /"v"="stored"/);
});

test('usage errors exit 2 with one line naming the problem, failures 1, through the package bin as well', () => {
  const bin = path.join(root, 'tools', 'registry-store.js');
  const viaBin = (args) =>
    spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', env: process.env });
  const key = 'HKCU\\Software\\ToolUsage';
  const usageErrors = [
    [[], /no command given/],
    [['frobnicate'], /unknown command frobnicate/],
    [['import'], /import: needs at least one FILE/],
    [['import', '-', '-'], /standard input \(-\) once/],
    [['export', '--bogus'], /unknown option --bogus/],
    [['export', 'HKCU', 'a.reg', 'b.reg'], /at most KEY and FILE/],
    [['export', 'HKCU', '/y'], /\/y is for a FILE/],
    [['export', 'HKEY_USERS'], /unknown root key "HKEY_USERS"/],
    [['query'], /query: no KEY given/],
    [['query', key, 'a', 'b'], /at most one NAME/],
    [['query', key, '/x'], /unknown switch \/x/],
    [['query', key, '/v'], /\/v needs a value/],
    [['query', key, '/v', 'a', '/ve'], /one of \/v NAME, \/ve and \/va/],
    [['query', key, '/s', '/S'], /\/s given twice/],
    [['query', key, '/s', 'Name'], /unexpected argument "Name"/],
    [['query', 'HKEY_USERS\\x'], /unknown root key/],
    [['add'], /add: no KEY given/],
    [['add', key, 'a'], /KEY NAME TYPE DATA/],
    [['add', key, 'a', 'REG_SZ'], /KEY NAME TYPE DATA/],
    [['add', key, 'a', 'REG_SZ', 'b', 'c'], /KEY NAME TYPE DATA/],
    [['add', key, '/v', 'a', '/s'], /unknown switch \/s/],
    [['add', key, '/v', 'a', '/t', 'REG_DWORD', '/d', 'ten'], /a 32-bit value/],
    [['add', key, '/v', 'a', '/t', 'REG_DWORD'], /a 32-bit value/],
    [['add', key, '/v', 'a', '/t', 'REG_TEXT'], /unknown type "REG_TEXT"/],
    [['add', key, '/v', 'a', '/t', 'REG_BINARY', '/d', 'xyz'], /not hex bytes/],
    [['delete'], /delete: no KEY given/],
    [['delete', key, 'a', 'b'], /at most one NAME/],
    [['delete', key, '/va', '/v', 'a'], /one of \/v NAME, \/ve and \/va/],
    [['delete', key, '/s'], /unknown switch \/s/],
    [['delete', 'HKLM', '/f'], /a root key cannot be deleted/],
    [['clear', 'HKCU\\Software'], /not a hive/],
  ];
  const before = snapshot(store);
  for (const [args, problem] of usageErrors) {
    const result = viaBin(args);
    assert.equal(result.status, 2, `${args.join(' ')}: ${result.stderr}`);
    assert.equal(result.stdout, '', args.join(' '));
    assert.match(result.stderr, /^registry-store: [^\n]+ \(see registry-store --help\)\n$/, args.join(' '));
    assert.match(result.stderr, problem, args.join(' '));
  }
  assert.deepEqual(snapshot(store), before, 'a usage error wrote to the store');
  for (const args of [['--help'], ['-h'], ['query', '--help'], ['add', '-h']]) {
    const help = viaBin(args);
    assert.equal(help.status, 0, args.join(' '));
    for (const usage of ['query KEY [NAME]', 'query KEY [/v NAME | /ve] [/s]', 'add KEY [NAME TYPE DATA]',
                         'add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]', 'delete KEY [NAME]',
                         'delete KEY [/v NAME | /ve | /va] [/f]', 'clear [HIVE...]', 'import FILE...',
                         'export [--utf16] [KEY]', 'export KEY FILE [/y]', '--help | --version']) {
      assert.ok(help.stdout.includes(`registry-store ${usage}\n`), `${args.join(' ')}: ${usage}`);
    }
    assert.match(help.stdout, /REG_MULTI_SZ +text, the strings split at \\0/);
  }
  // DATA may look like an option.
  assert.equal(viaBin(['add', 'HKCU\\Software\\ToolDash', '-h', 'REG_SZ', '--help']).status, 0);
  assert.equal(ok(['query', 'HKCU\\Software\\ToolDash', '-h']), '"-h"="--help"\n');
  const version = viaBin(['--version']);
  assert.equal(version.status, 0);
  assert.equal(version.stdout, `${require('../package.json').version}\n`);
  const missingKey = viaBin(['export', 'HKCU\\Software\\NoSuchKey']);
  assert.equal(missingKey.status, 1);
  assert.match(missingKey.stderr, /no such key/);
  assert.equal(viaBin(['import', path.join(scratch, 'no-such-file.reg')]).status, 1);
});

test('reg\'s switches: query /v /ve /s, add /v /ve /t /d /f, delete /v /ve /va /f', () => {
  const key = 'HKCU\\Software\\ToolSwitches';
  ok(['import', scratchFile('switches.reg', fs.readFileSync(fixture('tool-query.reg'), 'utf8')
    .replace(/ToolQuery/g, 'ToolSwitches')
    .replace('[HKEY_CURRENT_USER\\Software\\ToolSwitches\\First\\Deeper]',
             '[HKEY_CURRENT_USER\\Software\\ToolSwitches\\First\\Deeper]\n"name"="deep"'))]);
  const steps = [
    [['query', key, '/v', 'NAME'], '"Name"="value"\n'],
    [['query', key, '/VE'], '@="unnamed"\n'],
    // /s: the whole tree, every key with its values; with /v, each key that has it.
    [['query', `${key}\\First`, '/s'], `[HKEY_CURRENT_USER\\Software\\ToolSwitches\\First]
"Hidden"="only in a query of First itself"

[HKEY_CURRENT_USER\\Software\\ToolSwitches\\First\\Deeper]
"name"="deep"

`],
    [['query', key, '/v', 'Name', '/s'], `[HKEY_CURRENT_USER\\Software\\ToolSwitches]
"Name"="value"

[HKEY_CURRENT_USER\\Software\\ToolSwitches\\First\\Deeper]
"name"="deep"

`],
    [['query', key, '/s', '/ve'], '[HKEY_CURRENT_USER\\Software\\ToolSwitches]\n@="unnamed"\n\n'],
    // A NAME that begins with / is given with /v; /f changes nothing.
    [['add', key, '/v', '/d', '/t', 'REG_DWORD', '/d', '-1', '/f'], ''],
    [['query', key, '/v', '/d'], '"/d"=dword:ffffffff\n'],
    [['add', key, '/v', 'Text', '/d', '/usr/share'], ''],  // /t defaults to REG_SZ
    [['add', key, '/v', 'Empty'], ''],                       // /d to empty
    [['add', key, '/d', 'default now'], ''],                 // without /v: the unnamed value
    [['add', `${key}\\Made`, '/f'], ''],
    [['add', `${key}\\Made`, '/ve', '/t', 'reg_multi_sz', '/d', 'a\\0b'], ''],
    [['delete', key, '/v', 'count', '/f'], ''],
    [['delete', `${key}\\First`, '/ve'], 1, /no unnamed value/],
    [['delete', `${key}\\First`, '/va'], ''],
    [['delete', `${key}\\Second`, '/va'], ''],  // none to remove
    [['delete', `${key}\\Missing`, '/va'], 1, /no such key/],
    [['delete', `${key}\\Made`, '/ve'], ''],
  ];
  for (const [args, expected, stderr] of steps) {
    if (typeof expected === 'string') {
      assert.equal(ok(args), expected, args.join(' '));
    } else {
      expectRun(args, expected, stderr);
    }
  }
  // /va left the subkeys and removed only values.
  assert.equal(ok(['query', key, '/s']), `[HKEY_CURRENT_USER\\Software\\ToolSwitches]
@="default now"
"Name"="value"
"/d"=dword:ffffffff
"Text"="/usr/share"
"Empty"=""

[HKEY_CURRENT_USER\\Software\\ToolSwitches\\First]

[HKEY_CURRENT_USER\\Software\\ToolSwitches\\First\\Deeper]
"name"="deep"

[HKEY_CURRENT_USER\\Software\\ToolSwitches\\Made]

[HKEY_CURRENT_USER\\Software\\ToolSwitches\\Second]

`);
  expectRun(['query', key, '/v', 'Nowhere', '/s'], 1, /no value named "Nowhere" in the key or below it/);
  expectRun(['query', `${key}\\Missing`, '/s'], 1, /no such key/);
});

test('export KEY FILE writes UTF-16LE with BOM; an existing FILE needs /y', () => {
  const key = 'HKCU\\Software\\ToolQuery';
  const file = path.join(scratch, 'exported.reg');
  ok(['import', fixture('tool-query.reg')]);
  const text = ok(['export', key]);
  assert.equal(ok(['export', key, file]), '');
  const bytes = fs.readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 2)], [0xff, 0xfe]);
  assert.equal(bytes.subarray(2).toString('utf16le'), text.replace(/\n/g, '\r\n'));

  // Refused, and the file kept, whatever the key; /y (any case) replaces it.
  fs.writeFileSync(file, 'mine');
  expectRun(['export', key, file], 1, /exported\.reg: the file exists \(\/y replaces it\)/);
  expectRun(['export', `${key}\\Missing`, file, '/y'], 1, /no such key/);
  assert.equal(fs.readFileSync(file, 'utf8'), 'mine');
  ok(['export', key, file, '/Y']);
  assert.ok(fs.readFileSync(file).equals(bytes));
  assert.deepEqual(fs.readdirSync(scratch).filter((name) => name.includes('.tmp-')), []);

  // It imports back the same, and a FILE that cannot be made fails with status 1.
  const second = otherStore();
  ok(['import', file], second);
  assert.equal(ok(['export', key], second), text);
  expectRun(['export', key, path.join(scratch, 'no-such-dir', 'x.reg')], 1, /No such file or directory/);
});
