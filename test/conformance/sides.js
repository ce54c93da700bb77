'use strict';
// The two registries the scenarios run on: Wine (the Windows services under a
// private prefix) and our own store (a fresh directory per scenario).
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, outDir } = require('./build');

const wineBinary = '/usr/lib/wine/wine64';
const wineServer = '/usr/lib/wine/wineserver';
const storeTool = path.join(root, 'build', 'Release', 'registry-store');

// REG_EXPAND_SZ scenarios expand these; the other name they use is left undefined.
const driverEnvironment = { CONFORMANCE_DIR: 'C:\\conformance', CONFORMANCE_LONG: 'L'.repeat(100) };

function check(run, what) {
  if (run.error) throw new Error(`${what}: ${run.error.message}`);
  if (run.status !== 0) {
    throw new Error(`${what} exited ${run.status}${run.signal ? ` (${run.signal})` : ''}:\n${run.stdout}${run.stderr}`);
  }
  return run.stdout.replace(/\r/g, '');
}

// Wine's background processes inherit our handles and outlive the call, so output
// goes through files: a pipe would stay open until they exit.
function runThroughFiles(scratch, command, args, env, input = '') {
  const base = path.join(scratch, `io-${process.pid}`);
  fs.writeFileSync(`${base}.in`, input);
  const fds = [fs.openSync(`${base}.in`, 'r'), fs.openSync(`${base}.out`, 'w'), fs.openSync(`${base}.err`, 'w')];
  let run;
  try {
    run = spawnSync(command, args, { env, stdio: fds });
  } finally {
    fds.forEach((fd) => fs.closeSync(fd));
  }
  return { ...run, stdout: fs.readFileSync(`${base}.out`, 'utf8'), stderr: fs.readFileSync(`${base}.err`, 'utf8') };
}

function windowsPath(unixPath) {
  return `Z:${unixPath.replace(/\//g, '\\')}`;
}

class WineSide {
  static available() {
    return fs.existsSync(wineBinary);
  }

  constructor() {
    this.scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-conformance-wine-'));
    this.env = {
      ...process.env,
      ...driverEnvironment,
      WINEPREFIX: path.join(this.scratch, 'prefix'),
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
      LANG: 'C.UTF-8',
    };
    delete this.env.DISPLAY;
    // Kept alive between our processes so each starts at once, and for ten seconds
    // after the last, should this run end before close().
    fs.mkdirSync(this.env.WINEPREFIX);
    check(runThroughFiles(this.scratch, wineServer, ['-p10'], this.env), 'wineserver -p10');
    this.wine(['wineboot', '-i'], 'wineboot');
  }

  wine(args, what, input) {
    return check(runThroughFiles(this.scratch, wineBinary, args, this.env, input), what);
  }

  importReg(bytes, label) {
    const file = path.join(this.scratch, `${label}.reg`);
    fs.writeFileSync(file, bytes);
    this.wine(['reg', 'import', windowsPath(file)], `wine reg import ${label}`);
  }

  exportReg(key, label) {
    const file = path.join(this.scratch, `${label}-export.reg`);
    this.wine(['reg', 'export', key, windowsPath(file), '/y'], `wine reg export ${key}`);
    return fs.readFileSync(file);
  }

  deleteKey(key) {
    this.wine(['reg', 'delete', key, '/f'], `wine reg delete ${key}`);
  }

  runDriver(opsText, label) {
    return this.wine([path.join(outDir, 'driver.exe')], `driver.exe on ${label}`, opsText);
  }

  close() {
    spawnSync(wineServer, ['-k'], { env: this.env });
    fs.rmSync(this.scratch, { recursive: true, force: true });
  }
}

class StoreSide {
  static available() {
    return fs.existsSync(storeTool) && fs.existsSync(path.join(outDir, 'driver'));
  }

  constructor() {
    this.scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'registry-conformance-store-'));
    this.fresh('initial');
  }

  // Every scenario starts on an empty store of its own.
  fresh(label) {
    this.store = path.join(this.scratch, label);
    fs.rmSync(this.store, { recursive: true, force: true });
    fs.mkdirSync(this.store, { recursive: true });
    this.env = { ...process.env, ...driverEnvironment, REGISTRY_STORE: this.store };
  }

  tool(args, what) {
    return check(spawnSync(storeTool, args, { env: this.env, encoding: 'utf8', maxBuffer: 1 << 28 }), what);
  }

  importReg(bytes, label) {
    const file = path.join(this.scratch, `${label}.reg`);
    fs.writeFileSync(file, bytes);
    this.tool(['import', file], `registry-store import ${label}`);
  }

  exportReg(key) {
    const run = spawnSync(storeTool, ['export', '--utf16', key], { env: this.env, maxBuffer: 1 << 28 });
    if (run.error || run.status !== 0) throw new Error(`registry-store export ${key} failed: ${run.stderr}`);
    return run.stdout;
  }

  runDriver(opsText, label) {
    return check(spawnSync(path.join(outDir, 'driver'), [], { env: this.env, encoding: 'utf8', input: opsText, maxBuffer: 1 << 28 }),
                 `driver on ${label}`);
  }

  close() {
    fs.rmSync(this.scratch, { recursive: true, force: true });
  }
}

module.exports = { WineSide, StoreSide, driverEnvironment };
