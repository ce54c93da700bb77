'use strict';
// Runs every scenario on Wine and on our store and compares the results, then the
// .reg round trips between the two. `node test/conformance/run.js all` (or NAME...)
// prints the report, `--record` the raw results too. Without an argument nothing
// runs: the test runner loads every file under test/.
const { loadScenario, scenarioNames, regFileBytes, parseDriverOutput } = require('./scenarios');
const { compareOperation } = require('./differences');
const { WineSide, StoreSide } = require('./sides');
const { runRoundTrips } = require('./round_trip');

function runScenario(scenario, wine, store) {
  const bytes = scenario.regText === null ? null : regFileBytes(scenario.regText);
  let wineResults = null;
  let ourResults = null;
  if (wine) {
    if (bytes) wine.importReg(bytes, scenario.name);
    wineResults = parseDriverOutput(wine.runDriver(scenario.opsText, scenario.name));
  }
  if (store) {
    store.fresh(scenario.name);
    if (bytes) store.importReg(bytes, scenario.name);
    ourResults = parseDriverOutput(store.runDriver(scenario.opsText, scenario.name));
  }
  const findings = [];
  for (const operation of scenario.operations) {
    const wineLines = wineResults && (wineResults.get(operation.line) || []);
    const ourLines = ourResults && (ourResults.get(operation.line) || []);
    for (const [side, lines] of [['wine', wineLines], ['ours', ourLines]]) {
      if (lines && lines.length === 0) findings.push({ operation, problem: `${side}: no result` });
      if (lines && lines.some((l) => l.startsWith('error '))) findings.push({ operation, problem: `${side}: ${lines.join(' ')}` });
    }
    for (const problem of compareOperation(operation, ourLines, wineLines)) findings.push({ operation, problem });
  }
  return { name: scenario.name, operations: scenario.operations.length, findings, wineResults, ourResults };
}

// Runs what the machine allows; returns { ranWine, ranOurs, scenarios, roundTrips }.
function runConformance({ names = scenarioNames(), wineSide = true, storeSide = true, roundTrips = true } = {}) {
  const wine = wineSide ? new WineSide() : null;
  const store = storeSide ? new StoreSide() : null;
  try {
    const scenarios = names.map((name) => runScenario(loadScenario(name), wine, store));
    const trips = roundTrips && wine && store ? runRoundTrips(wine, store) : [];
    return { ranWine: !!wine, ranOurs: !!store, scenarios, roundTrips: trips };
  } finally {
    if (wine) wine.close();
    if (store) store.close();
  }
}

// Scenario lines can hold names of thousands of characters.
function shortened(text, limit = 160) {
  return text.length > limit ? `${text.slice(0, limit)}... (${text.length} characters)` : text;
}

function formatFindings(report) {
  const lines = [];
  for (const scenario of report.scenarios) {
    for (const { operation, problem } of scenario.findings) {
      lines.push(`${scenario.name}.ops:${operation.line} ${shortened(operation.text)}\n  ${problem}`);
    }
  }
  for (const trip of report.roundTrips) {
    for (const problem of trip.problems) lines.push(`round trip ${trip.name}: ${problem}`);
  }
  return lines.join('\n');
}

module.exports = { runConformance, formatFindings };

if (require.main === module && process.argv.length > 2) {
  const { buildWindows, buildNative } = require('./build');
  const args = process.argv.slice(2);
  const record = args.includes('--record');
  const names = args.filter((a) => !a.startsWith('--') && a !== 'all');
  const windows = buildWindows();
  if (!windows.ok) throw new Error(windows.diagnostics);
  const native = buildNative();
  if (!native.ok) console.log(`our side not built: ${native.diagnostics.trim().split('\n')[0]}`);
  const report = runConformance({
    names: names.length ? names : undefined,
    storeSide: native.ok && StoreSide.available(),
  });
  if (record) {
    for (const scenario of report.scenarios) {
      for (const [side, results] of [['wine', scenario.wineResults], ['ours', scenario.ourResults]]) {
        if (!results) continue;
        for (const [line, lines] of results) for (const l of lines) console.log(`${scenario.name}:${line} ${side} ${l}`);
      }
    }
  }
  const operations = report.scenarios.reduce((n, s) => n + s.operations, 0);
  console.log(`${report.scenarios.length} scenarios, ${operations} operations, wine ${report.ranWine}, ours ${report.ranOurs}, ` +
              `${report.roundTrips.length} round trips`);
  const text = formatFindings(report);
  console.log(text || 'no disagreements');
  process.exitCode = text ? 1 : 0;
}
