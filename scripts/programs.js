'use strict';
// The command lines of the programs built beside the add-on (the conformance driver,
// the benchmark's programs): the source lists of sources.gypi, SQLite's flags from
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

// { command, args } for a program on our store (with the operations and the store when
// withStore), or { error }.
function nativeProgram(ownSources, flags, output, { withStore = true } = {}) {
  const lists = sourceLists();
  const sources = [...ownSources, ...(withStore ? [...lists.core_sources, ...lists.store_sources, ...lists.watch_sources_linux] : [])];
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

module.exports = { root, mingw, have, nativeProgram, windowsProgram };
