'use strict';
// Medians and the way figures are printed.

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Half the range of the rounds, relative to their median.
function spread(values) {
  const m = median(values);
  return m > 0 ? (Math.max(...values) - Math.min(...values)) / (2 * m) : undefined;
}

function formatSpread(fraction) {
  return fraction === undefined ? '–' : `±${(fraction * 100).toFixed(0)}%`;
}

function formatNs(ns) {
  if (ns === undefined || ns === null || Number.isNaN(ns)) return '–';
  if (ns >= 1e6) return `${(ns / 1e6).toFixed(2)} ms`;
  if (ns >= 1e3) return `${(ns / 1e3).toFixed(2)} µs`;
  return `${ns.toFixed(0)} ns`;
}

function formatRatio(ratio) {
  if (ratio === undefined || ratio === null || !Number.isFinite(ratio)) return '–';
  return `${ratio >= 100 ? ratio.toFixed(0) : ratio.toFixed(2)}×`;
}

function formatBytes(bytes) {
  if (bytes === undefined || bytes === null) return '–';
  const sign = bytes < 0 ? '−' : '';
  const abs = Math.abs(bytes);
  if (abs >= 1 << 20) return `${sign}${(abs / (1 << 20)).toFixed(2)} MB`;
  return `${sign}${(abs / 1024).toFixed(0)} kB`;
}

module.exports = { median, spread, formatSpread, formatNs, formatRatio, formatBytes };
