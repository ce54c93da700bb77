'use strict';
// Runs Windows programs under Wine in a prefix of the run's own, and stops that
// prefix's server afterwards.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

function findExecutable(candidates) {
  for (const candidate of candidates) {
    if (candidate.includes('/')) {
      if (fs.existsSync(candidate)) return candidate;
    } else {
      const run = spawnSync('sh', ['-c', `command -v ${candidate}`], { encoding: 'utf8' });
      if (run.status === 0) return run.stdout.trim();
    }
  }
  return null;
}

const wine = findExecutable(['/usr/lib/wine/wine64', 'wine64', 'wine']);
const wineserver = findExecutable(['/usr/lib/wine/wineserver64', 'wineserver64', 'wineserver']);

class WinePrefix {
  constructor(dir) {
    this.env = { ...process.env, WINEPREFIX: dir, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
    fs.mkdirSync(dir, { recursive: true });
  }

  // Makes the prefix; not part of any timing.
  boot() {
    const run = spawnSync(wine, ['wineboot', '-i'], { env: this.env, encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`wineboot failed: ${run.stderr}`);
  }

  run(program, args) {
    return spawnSync(wine, [program, ...args], {
      env: this.env,
      encoding: 'utf8',
      maxBuffer: 1 << 24,
      cwd: path.dirname(program),
    });
  }

  stop() {
    if (wineserver) spawnSync(wineserver, ['-k'], { env: this.env });
  }
}

module.exports = { wine, WinePrefix };
