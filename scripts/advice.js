'use strict';
// What to tell a user whose binary is missing or will not load, in the words of the
// package manager that installed the package.
const path = require('path');

const packageName = 'hkey-sync';

// pnpm 10 runs no build script it was not told to allow, so the build never ran.
function installedByPnpm(dir, env = process.env) {
  return dir.split(path.sep).includes('.pnpm') || /^pnpm\//.test(env.npm_config_user_agent || '');
}

function rebuildAdvice(dir, env = process.env) {
  return installedByPnpm(dir, env)
    ? `pnpm skips build scripts it was not told to allow: run \`pnpm approve-builds\`, then \`pnpm rebuild ${packageName}\``
    : `rebuild it with \`npm rebuild ${packageName}\``;
}

// After a failed install npm rolls the package back, so only installing again helps.
function reinstallCommand(env = process.env) {
  const manager = (/^(\w+)\//.exec(env.npm_config_user_agent || '') || [])[1];
  if (manager === 'pnpm' || manager === 'yarn') return `${manager} add ${packageName}`;
  return `npm install ${packageName}`;
}

module.exports = { packageName, installedByPnpm, rebuildAdvice, reinstallCommand };
