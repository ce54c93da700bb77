'use strict';
// The registry-store command: .reg import and export against a store of this file's own.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, fixtures, freshStore, runTool, hexData, snapshot } = require('./helpers');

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
  assert.ok(lines.filter((line) => line.startsWith('  ')).length > 400);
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

test('usage errors exit 2, failures 1, through the package bin as well', () => {
  const bin = path.join(root, 'tools', 'registry-store.js');
  const viaBin = (args) =>
    spawnSync(process.execPath, [bin, ...args], { encoding: 'utf8', env: process.env });
  for (const args of [[], ['import'], ['frobnicate'], ['export', '--bogus'], ['export', 'HKCU', 'HKLM']]) {
    const result = viaBin(args);
    assert.equal(result.status, 2, args.join(' '));
    assert.match(result.stderr, /Usage: registry-store import FILE/);
  }
  const help = viaBin(['--help']);
  assert.equal(help.status, 0);
  assert.match(help.stdout, /registry-store export \[--utf16\] \[KEY\]/);
  const missingKey = viaBin(['export', 'HKCU\\Software\\NoSuchKey']);
  assert.equal(missingKey.status, 1);
  assert.match(missingKey.stderr, /no such key/);
  assert.equal(viaBin(['export', 'HKEY_USERS']).status, 1);
  assert.equal(viaBin(['import', path.join(scratch, 'no-such-file.reg')]).status, 1);
});
