'use strict';
// Every kind of JavaScript value a caller might pass, and what the add-on makes of it:
// text by ToString cut at the first U+0000 (lone surrogates come out as U+FFFD, as the
// engine's own UTF-8 conversion gives them), numbers by ToInt32. A conversion that
// throws, throws the same error to the caller.

const boom = new Error('boom');
const revoked = Proxy.revocable({}, {});
revoked.revoke();

const deep = (length) => {
  // Components of 200 characters, all within the limit, to the given total length.
  let path = 'HKEY_CURRENT_USER\\Deep';
  while (path.length < length) path += '\\' + 'q'.repeat(Math.min(200, length - path.length - 1));
  return path;
};

// [label, value]; the special label 'missing' leaves the argument (and those after it) out.
const values = [
  ['missing', undefined],
  ['undefined', undefined],
  ['null', null],
  ['true', true],
  ['false', false],
  ['NaN', NaN],
  ['Infinity', Infinity],
  ['-Infinity', -Infinity],
  ['-0', -0],
  ['2^53', 2 ** 53],
  ['2^53+2', 2 ** 53 + 2],
  ['-2^31-1', -(2 ** 31) - 1],
  ['2^32+0.5', 2 ** 32 + 0.5],
  ['1e21', 1e21],
  ['BigInt', 10n],
  ['huge BigInt', 2n ** 64n],
  ['Symbol', Symbol('s')],
  ['throwing toString', { toString() { throw boom; } }],
  ['throwing valueOf', { valueOf() { throw boom; } }],
  ['throwing toPrimitive', { [Symbol.toPrimitive]() { throw boom; } }],
  ['toString gives an object', { toString() { return {}; }, valueOf() { return 'from valueOf'; } }],
  ['toPrimitive gives text', { [Symbol.toPrimitive]() { return '42'; } }],
  ['throwing Proxy', new Proxy({}, { get() { throw boom; } })],
  ['revoked Proxy', revoked.proxy],
  ['Proxy of an array', new Proxy(['a', 'b'], {})],
  ['empty array', []],
  ['array', ['a', 'b']],
  ['nested array', [1, [2, 3]]],
  ['function', function named() { return 1; }],
  ['arrow', () => 1],
  ['numeric text', '7'],
  ['padded text', '  -3  '],
  ['hex text', '0x10'],
  ['plain text', 'abc'],
  ['lone high surrogate', '\uD800'],
  ['lone low surrogate', 'a\uDC00b'],
  ['reversed pair', '\uDFFF\uD800'],
  ['astral', '\u{1F600}'],
  ['embedded U+0000', 'before\0after'],
  ['only U+0000', '\0'],
  ['10^7 characters', 'x'.repeat(1e7)],
  ['10^7 characters, 2-byte', '\u00e9'.repeat(1e7)],
  ['path of 300, one long name', 'HKEY_CURRENT_USER\\Software\\' + 'p'.repeat(273)],
  ['path of 300', deep(300)],
  ['path of 10^4', deep(1e4)],
  ['path of 10^6', deep(1e6)],
  ['unrooted path of 10^6', 'Software\\' + 'u'.repeat(1e6)],
];

// Returns { value } or { error }.
function attempt(f) {
  try {
    return { value: f() };
  } catch (error) {
    return { error };
  }
}

// The engine's text form of a JavaScript string: lone surrogates become U+FFFD.
const wellFormed = (s) => Buffer.from(s, 'utf8').toString('utf8');
const asText = (x) => attempt(() => wellFormed(`${x}`.split('\0')[0]));
const asInt32 = (x) => attempt(() => x | 0);

const rooted = (p) => /^(HKEY_CURRENT_USER|HKEY_LOCAL_MACHINE|HKEY_CLASSES_ROOT)\\/i.test(p);
// A path the store accepts: no leading backslash, no name over 255 characters, at most
// 512 levels.
const writablePath = (p) => {
  const rest = p.replace(/^[^\\]*\\/, '');
  const names = rest.split('\\');
  return !rest.startsWith('\\') && names.length <= 512 && names.every((name) => name.length <= 255);
};
const utf8Length = (s) => Buffer.byteLength(s, 'utf8');

module.exports = { values, boom, attempt, asText, asInt32, rooted, writablePath, utf8Length };
