'use strict';
// The add-on's exports object, handed on unchanged. A load failure says which file
// failed and how to get a working one, with the loader's error as its cause.
const path = require('path');

const binary = path.join(__dirname, 'build', 'Release', 'registry.node');

function loadError(error) {
  // Node's message when a library already mapped in this process loads again: the
  // registration ran once, for the first thread or context that loaded it.
  const why = /did not self-register/.test(error.message)
    ? 'it is already loaded in this process; the add-on registers once per process, ' +
      'so load it on the main thread only, not in worker threads or other contexts'
    : 'rebuild it with `npm rebuild registry`';
  const wrapped = new Error(`registry: cannot load ${binary}: ${why} (${error.message})`, { cause: error });
  wrapped.code = error.code;
  return wrapped;
}

try {
  module.exports = require(binary);
} catch (error) {
  throw loadError(error);
}
