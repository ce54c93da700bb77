#!/usr/bin/env node
'use strict';
// The package's registry-store command: runs the native tool built beside the add-on
// with the same arguments and ends the way it ended.
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const tool = path.join(__dirname, '..', 'build', 'Release', 'registry-store');
const result = spawnSync(tool, process.argv.slice(2), { stdio: 'inherit' });
if (result.error) {
  console.error(`registry-store: cannot run ${tool}: ${result.error.message}`);
  process.exit(1);
}
if (result.signal) {
  process.kill(process.pid, result.signal);
  // A signal Node ignores (SIGPIPE) does not end it: exit as a shell reports a signal.
  process.exit(128 + (os.constants.signals[result.signal] || 0));
} else {
  process.exit(result.status);
}
