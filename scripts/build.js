'use strict';
// Builds the add-on with node-gyp. This machine kind cannot download Node's headers,
// but the running Node ships them, so point node-gyp there unless told otherwise.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

function nodeGypScript() {
  // npm names the node-gyp it bundles while it runs install scripts.
  const fromNpm = process.env.npm_config_node_gyp;
  if (fromNpm && fs.existsSync(fromNpm)) return fromNpm;
  try {
    return require.resolve('node-gyp/bin/node-gyp.js');
  } catch {}
  // npm bundles node-gyp beside itself.
  const npmGyp = path.join(path.dirname(process.execPath), '..', 'lib', 'node_modules', 'npm',
                           'node_modules', 'node-gyp', 'bin', 'node-gyp.js');
  return fs.existsSync(npmGyp) ? npmGyp : null;
}

// node-gyp's arguments, with the local headers when the user chose none.
function nodeGypArgs(args) {
  const prefix = path.resolve(path.dirname(process.execPath), '..');
  const userChoseNodedir = process.env.npm_config_nodedir || args.some((a) => a.startsWith('--nodedir'));
  if (!userChoseNodedir && fs.existsSync(path.join(prefix, 'include', 'node', 'node.h'))) {
    return [...args, `--nodedir=${prefix}`];
  }
  return args;
}

module.exports = { nodeGypScript, nodeGypArgs };

if (require.main === module) {
  const args = nodeGypArgs(['rebuild', ...process.argv.slice(2)]);
  const script = nodeGypScript();
  const result = script
    ? spawnSync(process.execPath, [script, ...args], { stdio: 'inherit' })
    : spawnSync(process.platform === 'win32' ? 'node-gyp.cmd' : 'node-gyp', args, { stdio: 'inherit' });
  if (result.error) {
    console.error(result.error.message);
    process.exit(1);
  }
  process.exit(result.status === null ? 1 : result.status);
}
