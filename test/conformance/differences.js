'use strict';
// Every intended difference between Wine, our store and Windows, with its reason,
// and how results are compared because of it. Anything else that differs is a fault.
//
// Two are avoided by the scenarios rather than compared here: Wine's `reg import`
// crashes on hex(1) data that is empty or of odd length, so such values are seeded
// with rawSet; and RegSetValueExW lengthens string data whose size leaves out a null
// that follows it in memory, so rawSet keeps non-null bytes after its data.
// Wine's `reg import` also ends unterminated hex(1), hex(2) and hex(7) data with a
// null, while `registry-store import` keeps the bytes exactly as written, so that tests
// can seed unterminated strings and an export imports back identical: such values are
// seeded with rawSet too, and the round trips carry none.

// Windows and our store list values in creation order; Wine keeps them sorted by
// name. Against Wine a listing or dump is a multiset; against our own expectation
// (an '=' line) a sequence.
function unordered(result) {
  if (result.startsWith('list ')) {
    const [word, ok, count, ...entries] = result.split(' ');
    return [word, ok, count, ...entries.sort()].join(' ');
  }
  return result;
}

// Wine's narrow calls use the ANSI code page, Windows-1252 for its default locale;
// our store's are UTF-8. Latin-1 text differs only in encoding, so our listing bytes
// are re-encoded before they are compared with Wine's.
function utf8HexToLatin1Hex(hex) {
  if (hex === '-') return hex;
  const bytes = Buffer.from(expandHex(hex));
  const text = bytes.toString('utf8');
  if ([...text].some((c) => c.codePointAt(0) > 0xff)) return hex;
  return joinHex([...Buffer.from(text, 'latin1')]);
}

function expandHex(hex) {
  const bytes = [];
  for (const item of hex.split('.')) {
    const [value, repeat] = item.split('*');
    for (let i = 0; i < Number(repeat || 1); i++) bytes.push(parseInt(value, 16));
  }
  return bytes;
}

function joinHex(bytes) {
  if (bytes.length === 0) return '-';
  const items = [];
  for (let i = 0; i < bytes.length; ) {
    let run = 1;
    while (i + run < bytes.length && bytes[i + run] === bytes[i]) run++;
    const hex = bytes[i].toString(16).padStart(2, '0');
    if (run >= 4) {
      items.push(`${hex}*${run}`);
      i += run;
    } else {
      items.push(hex);
      i++;
    }
  }
  return items.join('.');
}

function listingAsAnsi(result) {
  if (!result.startsWith('list ')) return result;
  const [word, ok, count, ...entries] = result.split(' ');
  const mapped = entries.map((entry) => entry.split('=').map(utf8HexToLatin1Hex).join('='));
  return [word, ok, count, ...mapped].join(' ');
}

const tags = {
  'classes-merge': {
    reason:
      "Wine 8's HKEY_CLASSES_ROOT is HKLM\\Software\\Classes alone; Windows merges " +
      'HKCU\\Software\\Classes over it. Such results are checked against the expectation only.',
    againstWine: null,
  },
  'key-name-limit': {
    reason: 'Wine 8 creates keys with names of 256 characters; Windows documents 255 as the limit.',
    againstWine: null,
  },
  'key-name-code': {
    reason:
      'A key name over 255 characters is refused by both; our store answers ERROR_BAD_PATHNAME (161) ' +
      'as it does for every malformed path, Wine 8 ERROR_INVALID_PARAMETER (87). The operations only ' +
      'compare results with zero.',
    againstWine: null,
  },
  'utf8-ill-formed': {
    reason:
      'Wine 8 replaces an ill-formed 3- or 4-byte UTF-8 sequence whose second byte is out of range ' +
      '(overlong, surrogate, above U+10FFFF) with one U+FFFD fewer than the Unicode practice of one per ' +
      'maximal subpart, which our store follows. Checked against that expectation.',
    againstWine: null,
  },
  'ansi-code-page': {
    reason: 'Narrow names and data are in the ANSI code page on Windows, UTF-8 in our store.',
    againstWine: listingAsAnsi,
  },
};

// Problems with one operation: our lines and Wine's (either may be absent when that
// side did not run), checked against each other and against the expectation.
function compareOperation(operation, ours, wine) {
  const problems = [];
  const unknown = operation.tags.filter((tag) => !tags[tag]);
  if (unknown.length) problems.push(`unknown tag ${unknown.join(', ')}`);
  const skipWine = operation.tags.some((tag) => tags[tag] && tags[tag].againstWine === null);
  const mapOurs = operation.tags.map((tag) => tags[tag] && tags[tag].againstWine).filter(Boolean);
  if (skipWine && operation.expected.length === 0) problems.push('Wine is not compared here, so an expectation is needed');

  const sorted = (lines) => lines.map(unordered).sort();
  const shown = (lines) => lines.map((line) => (line.length > 300 ? `${line.slice(0, 300)}...` : line)).join('\n              ');
  const same = (a, b) => a.length === b.length && a.every((line, i) => line === b[i]);
  if (ours && operation.expected.length && !same(ours, operation.expected)) {
    problems.push(`ours differs from the expectation:\n    ours:     ${shown(ours)}\n    expected: ${shown(operation.expected)}`);
  }
  if (wine && !skipWine) {
    const reference = ours || operation.expected;
    const mapped = reference.map((line) => mapOurs.reduce((text, map) => map(text), line));
    if (reference.length && !same(sorted(wine), sorted(mapped))) {
      problems.push(`${ours ? 'ours' : 'the expectation'} differs from Wine:\n    ${ours ? 'ours:    ' : 'expected:'} ` +
                    `${shown(mapped)}\n    wine:     ${shown(wine)}`);
    }
  }
  return problems;
}

module.exports = { compareOperation, tags, unordered };
