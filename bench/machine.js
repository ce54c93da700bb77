'use strict';
// The machine, the date and the versions a run's figures belong to.
const fs = require('fs');
const os = require('os');
const { spawnSync } = require('child_process');

function firstLine(command, args) {
  const run = spawnSync(command, args, { encoding: 'utf8', env: { ...process.env, WINEDEBUG: '-all' } });
  return run.status === 0 ? run.stdout.trim().split('\n')[0] : null;
}

function cpuModel() {
  try {
    const line = fs.readFileSync('/proc/cpuinfo', 'utf8').split('\n').find((l) => /^model name/.test(l));
    if (line) return line.split(':')[1].trim();
  } catch {}
  return os.cpus()[0] ? os.cpus()[0].model : 'unknown';
}

// An earlier version timed alongside: its commit when it is a checkout, else its directory.
function describeBefore(dir) {
  if (!dir) return undefined;
  const commit = spawnSync('git', ['-C', dir, 'log', '-1', '--format=%h %s'], { encoding: 'utf8' });
  return commit.status === 0 && commit.stdout.trim() ? `${dir} (${commit.stdout.trim()})` : dir;
}

function describeMachine({ sqlite, wine, before }) {
  return {
    date: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    nproc: Number(firstLine('nproc', [])) || os.cpus().length,
    cpu: cpuModel(),
    memory: `${Math.round(os.totalmem() / 2 ** 30)} GiB`,
    os: `${os.type()} ${os.release()}`,
    node: process.version,
    sqlite: sqlite || firstLine('pkg-config', ['--modversion', 'sqlite3']) || 'unknown',
    wine: wine ? firstLine(wine, ['--version']) : 'not installed',
    gcc: firstLine('g++', ['-dumpfullversion']) || 'unknown',
    before: describeBefore(before),
  };
}

module.exports = { describeMachine };
