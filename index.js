'use strict';
// The add-on's exports object, handed on unchanged.
module.exports = require('./build/Release/registry.node');
