'use strict';
// The Windows services and the operations built with mingw, and the conformance
// scenarios run under Wine against our own store (test/conformance/).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const { buildWindows, buildNative, buildUnitClasses, have, mingw } = require('./conformance/build');
const { WineSide, StoreSide } = require('./conformance/sides');
const { runConformance, formatFindings } = require('./conformance/run');
const { scenarioNames } = require('./conformance/scenarios');
const { compareOperation } = require('./conformance/differences');
const { skipUnlessRequired } = require('./helpers');

let windowsBuild = null;

test('mingw compiles the Windows services with the operations, warning-free', (t) => {
  if (!have(mingw)) return skipUnlessRequired(t, `${mingw} is not installed`);
  windowsBuild = buildWindows();
  assert.ok(windowsBuild.ok, windowsBuild.diagnostics);
  assert.equal(windowsBuild.diagnostics, '');
});

test('the scenarios give the same results under Wine as on our store', (t) => {
  if (!have(mingw)) return skipUnlessRequired(t, `${mingw} is not installed`);
  if (!WineSide.available()) return skipUnlessRequired(t, 'Wine (/usr/lib/wine/wine64) is not installed');
  if (!windowsBuild || !windowsBuild.ok) assert.fail('the Windows driver did not build');
  const native = buildNative();
  assert.ok(native.ok, native.diagnostics);
  if (!StoreSide.available()) return skipUnlessRequired(t, 'build/Release/registry-store is missing: run npm install');

  const report = runConformance();
  // Every scenario ran, and each side answered it: a side that ran nothing would
  // disagree with nothing.
  assert.deepEqual(report.scenarios.map((s) => s.name), scenarioNames());
  assert.ok(report.scenarios.length > 0);
  for (const scenario of report.scenarios) {
    assert.ok(scenario.operations > 0, `${scenario.name}: no operations`);
    assert.ok(scenario.wineResults?.size > 0, `${scenario.name}: no results under Wine`);
    assert.ok(scenario.ourResults?.size > 0, `${scenario.name}: no results on our store`);
  }
  assert.ok(report.roundTrips.length > 0, 'no .reg round trip ran');
  assert.equal(formatFindings(report), '');
});

// Every unit of the BMP written as a value name, in ascending order, then each read
// back: each answer is the last unit of its class, so equal answers mean equal classes.
test('every BMP unit falls in the same class of names under Wine as on our store', (t) => {
  if (!have(mingw)) return skipUnlessRequired(t, `${mingw} is not installed`);
  if (!WineSide.available()) return skipUnlessRequired(t, 'Wine (/usr/lib/wine/wine64) is not installed');
  const builds = buildUnitClasses();
  for (const b of builds) assert.ok(b.ok, b.diagnostics);
  const [exe, native] = builds.map((b) => b.output);
  const wine = new WineSide();
  let wineAnswers;
  try {
    wineAnswers = wine.wine([exe], 'unit_classes.exe');
  } finally {
    wine.close();
  }
  const store = new StoreSide();
  let ourAnswers;
  try {
    const run = spawnSync(native, [], { env: store.env, encoding: 'utf8', maxBuffer: 1 << 24 });
    assert.equal(run.status, 0, run.stderr);
    ourAnswers = run.stdout;
  } finally {
    store.close();
  }
  const lines = (text) => text.trim().split('\n');
  assert.equal(lines(wineAnswers).length, 0xffff);
  const ours = lines(ourAnswers);
  const differing = lines(wineAnswers).filter((line, i) => line !== ours[i]);
  const shown = differing.slice(0, 20).map((line) => `${line} (ours ${ours[parseInt(line, 16) - 1]})`);
  assert.deepEqual(shown, [], `${differing.length} units answer otherwise on our store`);
});

test('comparisons: order counts against the expectation only, tags need one', () => {
  const operation = (tags, expected) => ({ line: 1, text: 'op', tags, expected });
  const created = ['list true 2 62=31 61=32'];
  const sorted = ['list true 2 61=32 62=31'];
  const cases = [
    { op: operation([], created), ours: created, wine: sorted, problems: 0 },
    { op: operation([], created), ours: sorted, wine: sorted, problems: 1 },
    { op: operation([], []), ours: ['list true 1 61=32'], wine: sorted, problems: 1 },
    { op: operation(['classes-merge'], []), ours: created, wine: created, problems: 1 },
    { op: operation(['classes-merge'], ['text 0075']), ours: ['text 0075'], wine: ['text 006d'], problems: 0 },
    { op: operation(['ansi-code-page'], []), ours: ['list true 1 c3.a9=-'], wine: ['list true 1 e9=-'], problems: 0 },
    { op: operation(['no-such-tag'], []), ours: ['u32 1'], wine: ['u32 1'], problems: 1 },
  ];
  for (const { op, ours, wine, problems } of cases) {
    assert.equal(compareOperation(op, ours, wine).length, problems, JSON.stringify({ op, ours, wine }));
  }
});
