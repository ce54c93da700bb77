'use strict';
// .reg files written by one side and read by the other must carry the same data:
// Wine's `reg export` into our importer, and our exporter into Wine's `reg import`.
const fs = require('fs');
const path = require('path');
const { regFileBytes, parseDriverOutput } = require('./scenarios');

const fixture = path.join(__dirname, 'round_trip.reg');
const top = 'HKEY_CURRENT_USER\\Software\\Conformance\\RoundTrip';

function dumpLines(side, label) {
  const results = parseDriverOutput(side.runDriver(`dump "${top}"\n`, label));
  return (results.get(1) || []).slice().sort();
}

function differences(a, b) {
  const onlyA = a.filter((line) => !b.includes(line));
  const onlyB = b.filter((line) => !a.includes(line));
  return { onlyA, onlyB, same: onlyA.length === 0 && onlyB.length === 0 && a.length === b.length };
}

function tripProblems(fromLabel, from, toLabel, to) {
  const { onlyA, onlyB, same } = differences(from, to);
  if (same) return [];
  return [`only in ${fromLabel}:\n    ${onlyA.join('\n    ')}\n  only in ${toLabel}:\n    ${onlyB.join('\n    ')}`];
}

function runRoundTrips(wine, store) {
  const seed = regFileBytes(fs.readFileSync(fixture, 'utf8'));
  const trips = [];

  wine.importReg(seed, 'round-trip-seed');
  const wineSeeded = dumpLines(wine, 'round trip');
  const wineExport = wine.exportReg(top, 'round-trip');
  store.fresh('round-trip-from-wine');
  store.importReg(wineExport, 'round-trip-from-wine');
  trips.push({ name: 'wine reg export -> registry-store import',
               problems: tripProblems('Wine', wineSeeded, 'ours', dumpLines(store, 'round trip')) });

  store.fresh('round-trip-from-store');
  store.importReg(seed, 'round-trip-seed');
  const storeSeeded = dumpLines(store, 'round trip');
  trips.push({ name: 'the same .reg through both importers',
               problems: tripProblems('Wine', wineSeeded, 'ours', storeSeeded) });
  const storeExport = store.exportReg(top);
  wine.deleteKey(top);
  wine.importReg(storeExport, 'round-trip-from-store');
  trips.push({ name: 'registry-store export --utf16 -> wine reg import',
               problems: tripProblems('ours', storeSeeded, 'Wine', dumpLines(wine, 'round trip')) });
  return trips;
}

module.exports = { runRoundTrips, fixture };
