'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { freshStore, importReg, hexData, wide, runNode } = require('./helpers');

const store = freshStore();
const registry = require('..');
const { getString } = registry;

importReg('search-order.reg');

test('the unrooted search takes HKCU, then HKLM, then HKCR, then the default', () => {
  const cases = [
    ['InstallDir', 'C:\\Users\\Tool'],
    ['Both', 'user'],
    ['MachineOnly', 'machine'],
    ['ClassesOnly', 'classes'],
    ['Missing', 'default'],
  ];
  for (const [name, expected] of cases) {
    assert.equal(getString('Software\\Example\\Tool', name, 'default'), expected, name);
  }
  // A value of another type is passed over for the next root.
  assert.equal(getString('Software\\Example\\Tool\\Mixed', 'Value', 'default'), 'from machine');
  assert.equal(getString('HKEY_CURRENT_USER\\Software\\Example\\Tool\\Mixed', 'Value', 'd'), 'd');
});

test('root prefixes are recognised in any ASCII case, and only in full', () => {
  const cases = [
    ['HKEY_CURRENT_USER\\Software\\Example\\Tool', 'Both', 'user'],
    ['hkey_local_machine\\Software\\Example\\Tool', 'Both', 'machine'],
    ['Hkey_Classes_Root\\Software\\Example\\Tool', 'Both', 'classes'],
    ['HKEY_LOCAL_MACHINE\\Software\\Example\\Tool', 'InstallDir', 'default'],
    // Abbreviations are unrooted paths, searched as subkeys of that name.
    ['HKCU\\Software\\Example\\Tool', 'Both', 'default'],
    // The bare root key, and a root name without its backslash taken as a subkey.
    ['HKEY_CURRENT_USER\\', 'AtRoot', 'root value'],
    ['HKEY_CURRENT_USER', 'Literal', 'subkey named like a root'],
    ['HKEY_CURRENT_USER', 'AtRoot', 'default'],
    // Case joins a letter's two forms alone: not '_' with U+007F, '\\' with '|', or a
    // letter with a unit beyond ASCII that ends in its byte.
    ['HKEY\x7fCURRENT_USER\\Software\\Example\\Tool', 'Both', 'default'],
    ['HKEY_CURRENT_USER|Software\\Example\\Tool', 'Both', 'default'],
    ['HKEY_CURRENT_USE\u0152\\Software\\Example\\Tool', 'Both', 'default'],
    ['HKEY_LOCAL_MACHIN\u0165\\Software\\Example\\Tool', 'Both', 'default'],
  ];
  for (const [keyPath, name, expected] of cases) {
    assert.equal(getString(keyPath, name, 'default'), expected, `${keyPath} ${name}`);
  }
});

test('string value types and sizes', () => {
  const key = 'HKEY_CURRENT_USER\\Software\\Sizes';
  const text2047 = 'x'.repeat(2047);
  importReg(`[${key}]
"TerminatorOnly"=${hexData(1, [0, 0])}
"OneByte"=${hexData(1, [0x41])}
"Unterminated"=${hexData(1, wide('abc'))}
"Exact4096"="${text2047}"
"Over4096"="${text2047}y"
"Over4096ByOne"=${hexData(1, [...wide(`${text2047}\0`), 0x79])}
"MultiOver4096ByOne"=${hexData(7, [...wide(`${text2047}\0`), 0])}
"Multi"=${hexData(7, wide('a\0b\0\0'))}
@="unnamed"
"Dword"=dword:00000007
"Binary"=hex:61,00,62,00,00,00
"EmptyMulti"=${hexData(7, [])}`);
  const cases = [
    ['TerminatorOnly', ''],
    ['OneByte', 'default'],
    ['Unterminated', 'ab'],
    ['Exact4096', text2047],
    ['Over4096', 'default'],
    ['Over4096ByOne', 'default'],
    ['MultiOver4096ByOne', 'default'],
    ['Multi', 'a\0b\0'],
    ['', 'unnamed'],
    ['Dword', 'default'],
    ['Binary', 'default'],
    ['EmptyMulti', 'default'],
  ];
  for (const [name, expected] of cases) {
    assert.equal(getString(key, name, 'default'), expected, name);
  }
});

test('REG_EXPAND_SZ is expanded from the environment, or left as stored', () => {
  process.env.REGISTRY_TEST_ROOT = 'C:\\Windows';
  process.env.REGISTRY_TEST_LONG = 'z'.repeat(3000);
  process.env.REGISTRY_TEST_2046 = 'y'.repeat(2046);
  process.env.REGISTRY_TEST_2047 = 'y'.repeat(2047);
  process.env['REGISTRY_TEST_\u00c4PFEL'] = 'apple';
  process.env['REGISTRY_TEST_\u0131'] = 'dotless';
  delete process.env.REGISTRY_TEST_UNSET;
  const key = 'HKEY_CURRENT_USER\\Software\\Expand';
  importReg(`[${key}]
"Defined"=${hexData(2, wide('%REGISTRY_TEST_ROOT%\\x\0'))}
"Undefined"=${hexData(2, wide('%REGISTRY_TEST_UNSET%\\x\0'))}
"OtherCase"=${hexData(2, wide('%registry_test_\u00e4pfel%\0'))}
"Dotless"=${hexData(2, wide('%REGISTRY_TEST_I%\0'))}
"TooLong"=${hexData(2, wide('%REGISTRY_TEST_LONG%\0'))}
"Fits2046"=${hexData(2, wide('%REGISTRY_TEST_2046%\0'))}
"Over2047"=${hexData(2, wide('%REGISTRY_TEST_2047%\0'))}
"Empty"=${hexData(2, [0])}`);
  assert.equal(getString(key, 'Defined', 'd'), 'C:\\Windows\\x');
  assert.equal(getString(key, 'Undefined', 'd'), '%REGISTRY_TEST_UNSET%\\x');
  // Names compare without regard to case, beyond ASCII too.
  assert.equal(getString(key, 'OtherCase', 'd'), 'apple');
  // ...as value names do: dotless i is not I.
  assert.equal(getString(key, 'Dotless', 'd'), '%REGISTRY_TEST_I%');
  // Too long for the expansion buffer: the stored text, never a cut expansion.
  assert.equal(getString(key, 'TooLong', 'd'), '%REGISTRY_TEST_LONG%');
  // 2046 characters and the terminator fill the buffer; 2047 do not fit.
  assert.equal(getString(key, 'Fits2046', 'd'), 'y'.repeat(2046));
  assert.equal(getString(key, 'Over2047', 'd'), '%REGISTRY_TEST_2047%');
  assert.equal(getString(key, 'Empty', 'd'), '');
});

test('a read of a missing store creates nothing', () => {
  const elsewhere = path.join(path.dirname(store), 'never-written');
  const result = runNode(
    `const r = require('.');
     console.log(r.getString('HKEY_CURRENT_USER\\\\Software\\\\X', 'v', 'none'),
                 r.getString('Software\\\\X', 'v', 'none'));`,
    { env: { ...process.env, REGISTRY_STORE: elsewhere } },
  );
  assert.equal(result.stdout.trim(), 'none none');
  assert.equal(fs.existsSync(elsewhere), false);
});
