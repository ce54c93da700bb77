'use strict';
// The command lines of the programs built beside the add-on (the conformance driver,
// the benchmark's programs, the native tests, the fuzzers): the source lists of sources.gypi, SQLite's flags from
// pkg-config, and the compilers, so that each program runs the add-on's own code.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const mingw = 'x86_64-w64-mingw32-g++';

function sourceLists() {
  return JSON.parse(fs.readFileSync(path.join(root, 'sources.gypi'), 'utf8')).variables;
}

function have(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
}

function pkgConfig(flag) {
  const run = spawnSync('pkg-config', [flag, 'sqlite3'], { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim().split(/\s+/).filter(Boolean) : null;
}

// The store's sources with the watch this system has, as binding.gyp chooses it.
function storeSources(lists = sourceLists()) {
  const watch = process.platform === 'linux' ? lists.watch_sources_linux : lists.watch_sources_other;
  return [...lists.text_sources, ...lists.store_sources, ...watch];
}

// { command, args } for a program on our store (with the operations and the store when
// withStore), or { error }.
function nativeProgram(ownSources, flags, output, { withStore = true } = {}) {
  const lists = sourceLists();
  const sources = [...ownSources, ...(withStore ? [...lists.core_sources, ...storeSources(lists)] : [])];
  const missing = sources.filter((file) => !fs.existsSync(path.join(root, file)));
  if (missing.length) return { error: `missing ${missing.join(', ')}` };
  const cflags = pkgConfig('--cflags');
  const libs = pkgConfig('--libs');
  if (!cflags || !libs) return { error: 'pkg-config finds no sqlite3' };
  return { command: 'g++', args: [...flags, '-I.', ...cflags, ...sources, '-o', output, ...libs] };
}

// { command, args } for the same program against Windows' own services, built with mingw.
function windowsProgram(ownSources, flags, output) {
  if (!have(mingw)) return { error: `${mingw} not installed` };
  const lists = sourceLists();
  const sources = [...ownSources, ...lists.core_sources, ...lists.windows_sources];
  return { command: mingw, args: [...flags, '-static', '-I.', ...sources, '-o', output, '-ladvapi32'] };
}

module.exports = { root, mingw, have, sourceLists, storeSources, nativeProgram, windowsProgram };

// For the shell scripts that build the native tests and the fuzzers:
//   node scripts/programs.js sources LIST...   the files of each list of sources.gypi,
//                                             "store" being the store with its watch
if (require.main === module) {
  const [command, ...names] = process.argv.slice(2);
  if (command !== 'sources' || names.length === 0) {
    process.stderr.write('usage: node scripts/programs.js sources LIST...\n');
    process.exit(2);
  }
  const lists = sourceLists();
  const files = names.flatMap((name) => {
    if (name === 'store') return storeSources(lists);
    if (!lists[name]) throw new Error(`sources.gypi has no list ${name}`);
    return lists[name];
  });
  process.stdout.write(`${files.join(' ')}\n`);
}
