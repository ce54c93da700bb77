'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { freshStore, importReg } = require('./helpers');

freshStore();
const { getUInt32 } = require('..');

test('getUInt32 accepts REG_DWORD and four-byte REG_BINARY only, from HKCU then HKLM', () => {
  importReg(`[HKEY_CURRENT_USER\\Software\\Example\\Dwords]
"Max"=dword:ffffffff
"Four"=hex:01,00,00,00
"Three"=hex:01,00,00
"Five"=hex:01,00,00,00,00
"Text"="5"
"BigEndian"=hex(5):00,00,00,01
"Qword"=hex(b):01,00,00,00,00,00,00,00
"Both"=dword:00000001
"TextInUser"="1"

[HKEY_LOCAL_MACHINE\\Software\\Example\\Dwords]
"Both"=dword:00000002
"MachineOnly"=dword:00000004
"TextInUser"=dword:00000008

[HKEY_CLASSES_ROOT\\Software\\Example\\Dwords]
"ClassesOnly"=dword:00000003`);
  const dwords = 'Software\\Example\\Dwords';
  const cases = [
    ['Max', 5, -1],
    ['Four', 5, 1],
    ['Three', 5, 5],
    ['Five', 5, 5],
    ['Text', 5, 5],
    ['BigEndian', 5, 5],
    ['Qword', 5, 5],
    // Unrooted: HKCU, then HKLM; a miss under HKCU (here a string) passes to HKLM, and
    // HKCR is not searched for numbers.
    ['Both', 5, 1],
    ['MachineOnly', 5, 4],
    ['TextInUser', 5, 8],
    ['ClassesOnly', 5, 5],
    ['Missing', '7', 7],
    ['Missing', 4294967295, -1],
    ['Missing', undefined, 0],
  ];
  for (const [name, fallback, expected] of cases) {
    assert.equal(getUInt32(dwords, name, fallback), expected, `${name} ${fallback}`);
  }
  assert.equal(getUInt32('HKEY_CLASSES_ROOT\\' + dwords, 'ClassesOnly', 0), 3);
});
