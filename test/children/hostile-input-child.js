'use strict';
// Gives every function every kind of argument at every position and compares the
// result (or the exception) with what the conversion rules and the seeded store say.
// The other arguments are spies, which tell which conversions ran and in what order.
// Prints a JSON report; a crash shows as this process dying. argv: the seeded store.
// `node --test test/` runs every file under test/, this one too, without arguments:
// then it does nothing.
if (process.argv.length < 3) process.exit(0);
process.env.REGISTRY_STORE = process.argv[2];

const assert = require('node:assert/strict');
const path = require('path');
const registry = require(path.resolve(__dirname, '..', '..'));
const h = require('./hostile-values');
const { seeds, readPath, numbersPath, listPath, writePath } = require('./hostile-seeds');

const stored = seeds();
const lookup = (table, p, name) => {
  const key = table.get(p);
  return key !== undefined && key.has(name) ? key.get(name) : undefined;
};
const absolute = (p) => (h.rooted(p) ? p : 'HKEY_CURRENT_USER\\' + p);
// Value names the store may refuse, as Windows does past 16383 characters: only a
// write that reports true is checked there.
const unsure = (name) => name.length > 16383;

const functions = {
  getString: {
    kinds: ['text', 'text', 'text'],
    normal: () => [readPath, 'v', 'dflt'],
    expect: ([p, name, fallback]) => {
      const found = lookup(stored.strings, absolute(p), name);
      return { value: found !== undefined ? found : fallback };
    },
  },
  getUInt32: {
    kinds: ['text', 'text', 'int'],
    normal: () => [numbersPath, 'absent', 5],
    expect: ([p, name, fallback]) => {
      const found = lookup(stored.numbers, absolute(p), name);
      return { value: found !== undefined ? found : fallback };
    },
  },
  getKeyValues: {
    kinds: ['text'],
    normal: () => [listPath],
    expect: ([p]) => {
      const key = h.utf8Length(p) < 260 ? stored.strings.get('HKEY_CURRENT_USER\\' + p) : undefined;
      return { value: key ? [[...key.keys()], [...key.values()]] : [[], []] };
    },
  },
  setString: {
    kinds: ['text', 'text', 'text'],
    normal: (id) => [writePath(id), 'v', 'text'],
    expect: ([p, name]) => ({ value: h.rooted(p) && h.writablePath(p), unsure: unsure(name) }),
    readBack: ([p, name, value]) => {
      const fits = (value.length + 1) * 2 <= 4096;
      return [registry.getString(p, name, 'gone'), fits ? value : 'gone'];
    },
  },
  setUInt32: {
    kinds: ['text', 'text', 'int'],
    normal: (id) => [writePath(id), 'n', 5],
    expect: ([p, name]) => ({ value: h.rooted(p) && h.writablePath(p), unsure: unsure(name) }),
    readBack: ([p, name, value]) => [registry.getUInt32(p, name, 12345), value],
  },
};

const spy = (position, normal, log) => ({
  toString() {
    log.push(position);
    return String(normal);
  },
  valueOf() {
    log.push(position);
    return normal;
  },
});

const short = (x) => {
  const text = typeof x === 'string' ? x : JSON.stringify(x);
  return text === undefined ? String(x) : text.length > 80 ? text.slice(0, 80) + '...' : text;
};

function sameError(expected, got) {
  return expected === h.boom ? got === h.boom : got instanceof Error && got.name === expected.name;
}

const report = { cases: [], failures: [], writes: [] };
let id = 0;
// Reads first: the writes go where some reads look.
for (const fn of ['getString', 'getUInt32', 'getKeyValues', 'setString', 'setUInt32']) {
  const f = functions[fn];
  for (let position = 0; position < f.kinds.length; ++position) {
    for (const [label, hostile] of h.values) {
      const caseId = ++id;
      const normal = f.normal(caseId);
      const log = [];
      const args = normal.map((n, i) => (i === position ? hostile : spy(i, n, log)));
      if (label === 'missing') args.length = position;

      // What the arguments become, in order, up to the first that throws.
      const converted = [];
      let expected;
      for (let i = 0; i < f.kinds.length && expected === undefined; ++i) {
        const arg = i < args.length ? (i === position ? hostile : normal[i]) : undefined;
        const c = f.kinds[i] === 'text' ? h.asText(arg) : h.asInt32(arg);
        if ('error' in c) expected = c;
        else converted.push(c.value);
      }
      if (expected === undefined) expected = f.expect(converted);

      const got = h.attempt(() => registry[fn](...args));
      const fail = (what, e, g) =>
        report.failures.push({ fn, position, label, what, expected: short(e), got: short(g) });
      report.cases.push(`${fn} ${position} ${label}`);
      if ('error' in expected) {
        if (!('error' in got) || !sameError(expected.error, got.error)) {
          fail('exception', expected.error.message, 'error' in got ? got.error.message : got.value);
        }
      } else if ('error' in got) {
        fail('result', expected.value, `threw ${got.error.message}`);
      } else if (!expected.unsure || got.value === true) {
        try {
          assert.deepEqual(got.value, expected.unsure ? true : expected.value);
        } catch {
          fail('result', expected.value, got.value);
        }
      }
      // Each argument before the one converted last ran once, in order, and none after
      // one that threw.
      const ran = [...Array(Math.min(args.length, converted.length + 1)).keys()].filter(
        (i) => i !== position && i < args.length,
      );
      if (JSON.stringify(log) !== JSON.stringify(ran)) fail('conversions', ran, log);

      if (f.readBack && !('error' in got) && got.value === true) {
        const [read, want] = f.readBack(converted);
        if (read !== want) fail('read back', want, read);
      }
      if (f.readBack && position > 0) {
        report.writes.push({ key: `Write${caseId}`, case: `${fn} ${position} ${label}`, threw: 'error' in expected });
      }
    }
  }
}
process.stdout.write(JSON.stringify(report));
