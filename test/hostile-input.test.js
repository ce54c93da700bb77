'use strict';
// Every function with every kind of argument, in a child process so that a crash is
// seen as one. The child checks each result against the engine's own conversions; here
// we check that it lived and that no write happened where a conversion threw. The
// conversions that matter most have their results written out in arguments.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { spawnSync } = require('child_process');
const { freshStore, importReg, runTool, root } = require('./helpers');
const { seedText, base } = require('./children/hostile-seeds');
const { values } = require('./children/hostile-values');

freshStore();

test('hostile arguments: no crash, results by the rules, no write when a conversion throws', () => {
  importReg(seedText());
  const script = path.join(__dirname, 'children', 'hostile-input-child.js');
  const child = spawnSync(process.execPath, [script, process.env.REGISTRY_STORE], {
    cwd: root,
    env: process.env,
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(child.signal, null, `the child died of ${child.signal}: ${child.stderr}`);
  assert.equal(child.status, 0, child.stderr);
  const report = JSON.parse(child.stdout);
  // Every function, every argument position, every hostile value: by name, in order.
  const arity = { getString: 3, getUInt32: 3, getKeyValues: 1, setString: 3, setUInt32: 3 };
  const every = Object.entries(arity).flatMap(([fn, n]) =>
    [...Array(n).keys()].flatMap((position) => values.map(([label]) => `${fn} ${position} ${label}`)));
  assert.deepEqual(report.cases, every);
  assert.deepEqual(report.failures, []);

  const exported = runTool(['export', base], { maxBuffer: 256 * 1024 * 1024 });
  assert.equal(exported.status, 0, exported.stderr);
  const keys = new Set([...exported.stdout.matchAll(/^\[HKEY_CURRENT_USER\\Software\\Hostile\\(Write\d+)\]$/gm)].map((m) => m[1]));
  const threw = report.writes.filter((w) => w.threw).map((w) => w.key);
  // Writes whose name or value conversion must throw, whatever else the rules say.
  const throwing = ['Symbol', 'throwing toString', 'throwing toPrimitive', 'throwing Proxy'];
  for (const fn of ['setString', 'setUInt32']) {
    for (const position of [1, 2]) {
      for (const label of throwing) {
        const write = report.writes.find((w) => w.case === `${fn} ${position} ${label}`);
        assert.equal(write?.threw, true, `${fn} ${position} ${label}`);
      }
    }
  }
  assert.deepEqual(threw.filter((k) => keys.has(k)), [], 'keys written although a conversion threw');
  const wrote = report.writes.filter((w) => !w.threw).map((w) => w.key);
  assert.deepEqual(wrote.filter((k) => !keys.has(k)), [], 'writes that left no key');
});
