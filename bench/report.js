'use strict';
// The run's figures as Markdown, written into docs/benchmarks.md between the markers;
// the notes around them are kept as they are.
const fs = require('fs');
const { formatNs, formatRatio, formatBytes, formatSpread } = require('./stats');

const begin = '<!-- bench:begin (written by npm run bench) -->';
const end = '<!-- bench:end -->';

// Text columns left, figures right; align names each column's side, 'l' or 'r'.
function table(head, rows, align = head.map((h, i) => (i ? 'r' : 'l'))) {
  return [`| ${head.join(' | ')} |`, `|${align.map((a) => (a === 'r' ? ' ---: ' : ' --- ')).join('|')}|`,
          ...rows.map((r) => `| ${r.join(' | ')} |`)].join('\n');
}

const servicesTitles = {
  'open-query-close-hit': 'RegOpenKeyExW, RegQueryValueExW, RegCloseKey: hit',
  'open-query-close-value-miss': 'the same, value missing',
  'six-open-miss': 'six RegOpenKeyExW of a missing key (three roots, two views)',
  'create-set': 'RegCreateKeyExW, RegSetValueExW, RegCloseKey (replacement)',
  'enum-1000': 'RegOpenKeyExA, RegQueryInfoKeyA, RegEnumValueA × 1000, RegCloseKey',
};

// bench/native/change_check.cc's cases: the store's two checks, both as a call makes
// them, and the system calls a watch stands in for.
const changeCheckRows = [
  ['watch-ring', 'the watch, from the thread that armed it: a look at its io_uring\'s completions (a removed or replaced store or hive)'],
  ['inotify-read', 'the watch, from another thread: a query of the inotify descriptor'],
  ['log-index-header', 'the WAL-index header, both copies compared with the saved one (a commit by any process)'],
  ['per-call-check', 'both, as a rooted call makes them: location from the environment, watch, header, lock'],
  ['stat-path', 'for comparison: stat of the hive\'s path'],
  ['fstat-file', 'for comparison: fstat of the open hive file (its link count)'],
];

function ratio(a, b) {
  return a > 0 && b > 0 ? a / b : undefined;
}

function at(rows, row, column) {
  return rows && rows[row] ? rows[row][column] : undefined;
}

function section(run) {
  const { machine: mc, medians: m, verdicts, settings } = run;
  const out = [];
  if (settings.quick) out.push('**A quick run (BENCH_QUICK=1): it checks the scripts; its figures are not measurements.**', '');
  out.push(`Run of ${mc.date} on ${mc.nproc} × ${mc.cpu} (${mc.memory}, ${mc.os}); ` +
           `Node ${mc.node}, SQLite ${mc.sqlite}, ${mc.wine}, g++ ${mc.gcc}` +
           `${mc.before ? `; the earlier version timed alongside: ${mc.before}` : ''}. ` +
           `Median of ${settings.rounds} rounds, batches of about ${settings.targetMs} ms; ` +
           '"rounds" is half the range of the rounds, relative to their median.');
  out.push('', '### Targets', '', table(['Target', 'Figure', 'Verdict'],
    verdicts.map((v) => [v.target, v.figure, v.verdict === 'missed' ? '**missed**' : v.verdict]), ['l', 'r', 'l']));
  const bare = m.sqlite || {};
  out.push('', '### The bare SQLite baseline: one prepared statement in autocommit', '', table(
    ['Transaction', 'per call', 'rounds'],
    [['read: one value row by (key, fold)', 'read'], ['write: an upsert that inserts a new value', 'write-new'],
     ['write: an upsert that replaces a value with other data', 'write-replace'],
     ['write: an upsert that replaces a value with the bytes it holds', 'write-replace-same']]
      .map(([title, id]) => [title, formatNs(at(bare, id, 'ns')), formatSpread(at(bare, id, 'spread'))])));
  out.push('', '### JavaScript level: the add-on on our store', '', table(
    ['Case', 'add-on', 'rounds', 'call baseline', '× call baseline', '× bare SQLite', 'bare SQLite case'],
    run.cases.filter((c) => m.js[c.id]).map((c) => {
      const r = m.js[c.id];
      return [c.title, formatNs(r.addon), formatSpread(r.addonSpread), formatNs(r.callBaseline),
              formatRatio(ratio(r.addon, r.callBaseline)), formatRatio(ratio(r.addon, at(bare, c.sqlite, 'ns'))), c.sqlite];
    }), ['l', 'r', 'r', 'r', 'r', 'r', 'l']));
  const withBefore = run.cases.filter((c) => at(m.js, c.id, 'before'));
  if (withBefore.length) {
    out.push('', '### Against the earlier version, in the same rounds', '', table(
      ['Case', 'add-on', '× bare SQLite', 'earlier version', 'rounds', 'earlier × bare SQLite'],
      withBefore.map((c) => {
        const r = m.js[c.id];
        const b = at(bare, c.sqlite, 'ns');
        return [c.title, formatNs(r.addon), formatRatio(ratio(r.addon, b)), formatNs(r.before), formatSpread(r.beforeSpread),
                formatRatio(ratio(r.before, b))];
      })));
  }
  if (m.changeCheck) {
    const hit = at(m.js, 'getString-hit', 'addon');
    out.push('', '### The per-call check that nothing changed', '', table(
      ['Check', 'per call', 'rounds', '× getString hit', '× bare SQLite read'],
      changeCheckRows.filter(([id]) => m.changeCheck[id]).map(([id, title]) => {
        const r = m.changeCheck[id];
        return [title, formatNs(r.ns), formatSpread(r.spread), formatRatio(ratio(r.ns, hit)), formatRatio(ratio(r.ns, at(bare, 'read', 'ns')))];
      })));
  }
  if (m.nameFold) {
    const f = (id) => at(m.nameFold, id, 'ns');
    out.push('', '### The name fold: the C library\'s (version 1 hives) and the table (version 2)', '',
      'The four names a getString hit of the cases folds (Software, RegistryBench, Tool, InstallDir), and four of the same lengths beyond ASCII, folded into one buffer:', '', table(
      ['Names', 'C library', 'rounds', 'table', 'rounds', 'table ÷ C library'],
      [['ASCII', 'ascii'], ['beyond ASCII', 'beyond']].map(([title, id]) => {
        const lib = m.nameFold[`${id}-library`] || {};
        const tab = m.nameFold[`${id}-table`] || {};
        return [title, formatNs(lib.ns), formatSpread(lib.spread), formatNs(tab.ns), formatSpread(tab.spread),
                formatRatio(ratio(f(`${id}-table`), f(`${id}-library`)))];
      })));
  }
  if (m.services) {
    out.push('', '### Services level: our store against Wine\'s registry', '', table(
      ['Loop', 'our store', 'rounds', 'Wine', 'rounds', 'Wine ÷ store'],
      Object.entries(m.services.loops).map(([id, r]) => [servicesTitles[id] || id, formatNs(r.store), formatSpread(r.storeSpread),
                                                         formatNs(r.wine), formatSpread(r.wineSpread), formatRatio(ratio(r.wine, r.store))])));
    const alongside = Object.entries(m.services.alongside);
    if (alongside.length) {
      out.push('', 'Through the add-on in the same rounds (the figures the targets against Wine use):', '', table(
        ['Case', 'add-on', 'rounds'],
        alongside.map(([id, r]) => [(run.cases.find((c) => c.id === id) || { title: id }).title, formatNs(r.addon),
                                    formatSpread(r.spread)])));
    }
  }
  if (m.scale) {
    const sizes = Object.keys(m.scale).map(Number).sort((a, b) => a - b);
    out.push('', '### Scale: getString hit by hive size', '', table(
      ['Keys in the hive', 'getString hit', `× at ${sizes[0].toLocaleString('en')}`, 'seeding'],
      sizes.map((k) => [k.toLocaleString('en'), formatNs(m.scale[k]), formatRatio(ratio(m.scale[k], m.scale[sizes[0]])),
                        run.seedSeconds[k] ? `${run.seedSeconds[k].toFixed(1)} s` : 'cached'])));
  }
  if (m.importSeconds !== undefined) {
    out.push('', `Import of one .reg file of ${settings.importValues.toLocaleString('en')} values with ` +
             `\`registry-store import\`: ${m.importSeconds.toFixed(2)} s (median of ${settings.importRounds}).`);
  }
  if (m.resident) {
    out.push('', `### Resident set over ${m.residentCalls.toLocaleString('en')} calls, after as many to warm up (young generation fixed at 16 MB semi-spaces)`, '', table(
      ['Case', 'add-on', 'of it the engine\'s heap', 'call baseline'],
      Object.entries(m.resident).map(([id, r]) => [id, formatBytes(r.addon.rss), formatBytes(r.addon.heap), formatBytes(r.baseline.rss)])));
  }
  if (run.skipped.length) out.push('', 'Not measured in this run:', '', ...run.skipped.map((s) => `- ${s}`));
  return out.join('\n');
}

const skeleton = `# Benchmarks

${begin}
${end}
`;

function writeReport(file, run) {
  const current = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : skeleton;
  const from = current.indexOf(begin);
  const to = current.indexOf(end);
  const base = from >= 0 && to > from ? current : skeleton;
  const head = base.slice(0, base.indexOf(begin) + begin.length);
  const tail = base.slice(base.indexOf(end));
  fs.writeFileSync(file, `${head}\n${section(run)}\n${tail}`);
}

module.exports = { writeReport, section };
