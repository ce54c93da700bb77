'use strict';
// The Node versions CI tests and the prebuilt binaries are made for, one per supported
// major (package.json's engines names the same majors).
module.exports = ['18.20.8', '20.20.2', '22.24.0', '24.24.0', '26.15.1'];
