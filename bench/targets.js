'use strict';
// The targets, each a ratio within one run, with its verdict.
const { formatRatio, formatBytes } = require('./stats');

const MB = 1 << 20;

// Writes may be no slower against the bare write transaction than they were on the
// first store. With BENCH_BEFORE its ratios come from the same run; without, these are
// its ratios as this benchmark measured them (2026-12-23, two runs of 9 rounds, the first
// store built from the commit before the second, both stores and the baseline in turn:
// setString 1.04 and 1.13 for a new value, 2.80 and 2.93 for a replacement; setUInt32
// 0.86 and 1.00, 5.56 and 5.54).
const writeLimits = { 'setString-new': 1.09, 'setString-replace': 2.87, 'setUInt32-new': 0.93, 'setUInt32-replace': 5.55 };

function ratio(a, b) {
  return a > 0 && b > 0 ? a / b : undefined;
}

// check(value) is true when the target is met; value undefined: not measured.
function verdict(target, value, check, format) {
  if (value === undefined || Number.isNaN(value)) return { target, figure: '–', verdict: 'not measured' };
  return { target, figure: format(value), verdict: check(value) ? 'met' : 'missed' };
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
  const bare = (id) => at(m.sqlite, id, 'ns');
  // Measured in the same rounds as Wine's loops.
  const alongsideWine = (id) => at(services.alongside, id, 'addon');
  const sizes = Object.keys(m.scale || {}).map(Number).sort((a, b) => a - b);
  const smallest = sizes[0];
  const largest = sizes[sizes.length - 1];
  const times = (limit) => (v) => v <= limit;
  const faster = (limit) => (v) => v >= limit;
  const againstRead = (id, limit, what) =>
    verdict(`${what} ≤ ${limit} × one bare SQLite read transaction`, ratio(addon(id), bare('read')), times(limit), formatRatio);
  const againstWrite = (id, baseline, what) => {
    const before = ratio(at(js, id, 'before'), bare(baseline));
    const limit = before || writeLimits[id];
    const source = before ? 'the earlier version\'s in this run' : 'the first store\'s, measured before';
    return verdict(`${what} ≤ ${formatRatio(limit)} one bare SQLite write transaction (${baseline}): ${source}`,
                   ratio(addon(id), bare(baseline)), times(limit), formatRatio);
  };
  const rows = [
    againstRead('getString-hit', 0.5, 'getString hit, rooted,'),
    againstRead('getString-miss-unrooted', 1, 'getString unrooted miss (three roots)'),
    againstRead('getUInt32-hit', 0.5, 'getUInt32 hit, rooted,'),
    verdict(`getString hit at ${(largest || 0).toLocaleString('en')} keys ≤ 1.3 × at ${(smallest || 0).toLocaleString('en')}`,
            largest > smallest ? ratio(m.scale[largest], m.scale[smallest]) : undefined, times(1.3), formatRatio),
    againstWrite('setString-new', 'write-new', 'setString, new value,'),
    againstWrite('setString-replace', 'write-replace', 'setString, replacement,'),
    againstWrite('setUInt32-new', 'write-new', 'setUInt32, new value,'),
    againstWrite('setUInt32-replace', 'write-replace', 'setUInt32, replacement,'),
    verdict('getString hit ≥ 10 × faster than Wine\'s open, query, close',
            ratio(wine('open-query-close-hit'), alongsideWine('getString-hit')), faster(10), (v) => `${formatRatio(v)} faster`),
    verdict('unrooted miss ≥ 8 × faster than Wine\'s six opens (the same miss on Windows)',
            ratio(wine('six-open-miss'), alongsideWine('getString-miss-unrooted')), faster(8), (v) => `${formatRatio(v)} faster`),
    verdict('getKeyValues linear: per-value cost 1,000→10,000 within 1.5 × that of 10→1,000',
            listingSlopes(js), (v) => v <= 1.5 && v >= 1 / 1.5, formatRatio),
  ];
  for (const [id, growth] of Object.entries(m.resident || {})) {
    rows.push(verdict(`resident set growth over ${m.residentCalls.toLocaleString('en')} calls, ${id} < 1 MB`,
                      growth.addon.rss, (v) => v < MB, formatBytes));
  }
  return rows;
}

module.exports = { evaluate, listingSlopes, writeLimits };
