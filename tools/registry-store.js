#!/usr/bin/env node
'use strict';
// The package's registry-store command: runs the native tool built beside the add-on
// (or the prebuilt one) with the same arguments and ends the way it ended.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { packageName, rebuildAdvice } = require('../scripts/advice');

// npm cannot declare a bin for some systems only, so this wrapper exists on Windows too.
if (process.platform === 'win32') {
  console.error('registry-store: the store does not exist on Windows, where the add-on uses the system registry');
  process.exit(2);
}

// In the loader's order: a local build, then the prebuilt tool.
const packageDir = path.join(__dirname, '..');
const candidates = [path.join(packageDir, 'build', 'Release', 'registry-store'),
                    path.join(packageDir, 'build', 'Debug', 'registry-store'),
                    path.join(packageDir, 'prebuilds', `${process.platform}-${os.arch()}`, 'registry-store')];
const tool = candidates.find((file) => fs.existsSync(file));
if (!tool) {
  console.error(`registry-store: ${packageName} has no registry-store binary (${candidates[0]}): ${rebuildAdvice(packageDir)}`);
  process.exit(1);
}
const result = spawnSync(tool, process.argv.slice(2), { stdio: 'inherit' });
if (result.error) {
  console.error(`registry-store: cannot run ${tool}: ${result.error.message}: ${rebuildAdvice(packageDir)}`);
  process.exit(1);
}
if (result.signal) {
  process.kill(process.pid, result.signal);
  // A signal Node ignores (SIGPIPE) does not end it: exit as a shell reports a signal.
  process.exit(128 + (os.constants.signals[result.signal] || 0));
} else {
  process.exit(result.status);
}
