'use strict';
// The targets, each a ratio within one run, with its verdict.
const { formatRatio, formatBytes } = require('./stats');

const MB = 1 << 20;

function ratio(a, b) {
  return a > 0 && b > 0 ? a / b : undefined;
}

// check(value) is true when the target is met; value undefined: not measured.
function verdict(target, value, check, shown) {
  if (value === undefined || Number.isNaN(value)) return { target, figure: '–', verdict: 'not measured' };
  return { target, figure: shown(value), verdict: check(value) ? 'met' : 'missed' };
}

function at(table, row, column) {
  return table && table[row] ? table[row][column] : undefined;
}

// How the per-value cost from 1,000 to 10,000 values compares with that from 10 to 1,000.
function listingSlopes(js) {
  const t = (n) => at(js, `getKeyValues-${n}`, 'addon');
  if (!(t(10) && t(1000) && t(10000))) return undefined;
  const low = (t(1000) - t(10)) / 990;
  const high = (t(10000) - t(1000)) / 9000;
  return ratio(high, low);
}

function evaluate(m) {
  const js = m.js || {};
  const services = m.services || {};
  const wine = (id) => at(services.loops, id, 'wine');
  const addon = (id) => at(js, id, 'addon');
  // Measured in the same rounds as Wine's loops.
  const alongsideWine = (id) => at(services.alongside, id, 'addon');
  const storeFloor = (id) => at(js, id, 'storeFloor');
  const sizes = Object.keys(m.scale || {}).map(Number).sort((a, b) => a - b);
  const smallest = sizes[0];
  const largest = sizes[sizes.length - 1];
  const times = (limit) => (v) => v <= limit;
  const faster = (limit) => (v) => v >= limit;
  const rows = [
    verdict('getString hit ≤ 1.5 × its store floor', ratio(addon('getString-hit'), storeFloor('getString-hit')),
            times(1.5), formatRatio),
    verdict('getString hit ≥ 10 × faster than Wine\'s open, query, close',
            ratio(wine('open-query-close-hit'), alongsideWine('getString-hit')), faster(10), (v) => `${formatRatio(v)} faster`),
    verdict('unrooted miss ≥ 8 × faster than Wine\'s six opens (the same miss on Windows)',
            ratio(wine('six-open-miss'), alongsideWine('getString-miss-unrooted')), faster(8), (v) => `${formatRatio(v)} faster`),
    verdict('unrooted miss ≤ 6 × a hit', ratio(addon('getString-miss-unrooted'), addon('getString-hit')),
            times(6), formatRatio),
    verdict(`getString hit at ${(largest || 0).toLocaleString('en')} keys ≤ 1.3 × at ${(smallest || 0).toLocaleString('en')}`,
            largest > smallest ? ratio(m.scale[largest], m.scale[smallest]) : undefined, times(1.3), formatRatio),
    verdict('getKeyValues linear: per-value cost 1,000→10,000 within 1.5 × that of 10→1,000',
            listingSlopes(js), (v) => v <= 1.5 && v >= 1 / 1.5, formatRatio),
    verdict('getKeyValues at 10,000 values ≤ 2 × its store floor',
            ratio(addon('getKeyValues-10000'), storeFloor('getKeyValues-10000')), times(2), formatRatio),
    verdict('setString, new value ≤ 2 × its store floor',
            ratio(addon('setString-new'), storeFloor('setString-new')), times(2), formatRatio),
    verdict('setString, replacement ≤ 2 × its store floor',
            ratio(addon('setString-replace'), storeFloor('setString-replace')), times(2), formatRatio),
  ];
  for (const [id, growth] of Object.entries(m.resident || {})) {
    rows.push(verdict(`resident set growth over ${m.residentCalls.toLocaleString('en')} calls, ${id} < 1 MB`,
                      growth.addon.rss, (v) => v < MB, formatBytes));
  }
  return rows;
}

module.exports = { evaluate, listingSlopes };
