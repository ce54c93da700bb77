'use strict';
// The add-on's exports object, handed on unchanged. node-gyp-build finds the binary: a
// local build (Release, then Debug) first, then the prebuilt one for the running Node.
// A load failure says which file failed and how to get a working one, with the loader's
// error as its cause.
const findBinary = require('node-gyp-build');
const { packageName, rebuildAdvice } = require('./scripts/advice');

function loadError(error, binary) {
  // Node's message when a library already mapped in this process loads again: the
  // registration ran once, for the first thread or context that loaded it.
  const why = /did not self-register/.test(error.message)
    ? 'it is already loaded in this process; the add-on registers once per process, ' +
      'so load it on the main thread only, not in worker threads or other contexts'
    : rebuildAdvice(__dirname);
  const what = binary ? `cannot load ${binary}` : `no binary for this Node in ${__dirname}`;
  const wrapped = new Error(`${packageName}: ${what}: ${why} (${error.message.trim()})`, { cause: error });
  wrapped.code = error.code;
  return wrapped;
}

let binary;
try {
  binary = findBinary.resolve(__dirname);
} catch (error) {
  throw loadError(error);
}
try {
  module.exports = require(binary);
} catch (error) {
  throw loadError(error, binary);
}
