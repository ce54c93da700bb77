'use strict';
// The hive files through their whole life: kills and a full disk while a hive grows or
// is made, links and odd paths, damaged or planted files, what is left on disk at exit.
// Kills land at chosen system calls (strace), so each run hits the same moment.
// REGISTRY_CHECKPOINT_KILLS (3) sets the kills inside checkpoints.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { root, freshStore, needTool, integrityCheck, runNode, runTool, unprivilegedPrefix } = require('./helpers');

const work = path.dirname(freshStore());
const kills = Number(process.env.REGISTRY_CHECKPOINT_KILLS) || 3;
const grower = path.join(__dirname, 'children', 'grow-writer.js');
const key = 'HKEY_CURRENT_USER\\Software\\Files';

let cases = 0;
// A store directory of its own for one case; it does not exist yet.
function newStore() {
  return path.join(fs.mkdtempSync(path.join(work, `case${++cases}-`)), 'store');
}

// Runs code in a new process against store (cwd: the project, unless given); returns
// what it printed as JSON.
function probe(store, code, options = {}) {
  const result = runNode(`const r = require(${JSON.stringify(root)}); ${code}`,
    { ...options, env: { ...process.env, REGISTRY_STORE: store, ...options.env } });
  assert.equal(result.signal, null, `probe died of ${result.signal}: ${result.stderr}`);
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

const writeOne = (store, value = 'stored') =>
  probe(store, `console.log(JSON.stringify(r.setString('${key.replace(/\\/g, '\\\\')}', 'v', '${value}')))`);

function sqlite(file, sql) {
  const result = spawnSync('sqlite3', [file, sql], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
}

// The acknowledged writes a grow-writer printed before it stopped.
const acknowledged = (out) => out.split('\n').filter((l) => /^\d+$/.test(l)).length;

function checkGrown(store, rootKey, written) {
  const items = Object.entries(written).map(([tag, n]) => `${tag}:${n}`);
  const result = spawnSync(process.execPath, [grower, 'check', rootKey, ...items],
    { encoding: 'utf8', env: { ...process.env, REGISTRY_STORE: store } });
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

function run(argv, env) {
  return new Promise((resolve) => {
    const child = spawn(argv[0], argv.slice(1), { env: { ...process.env, ...env } });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (code, signal) => resolve({ code, signal, out, err }));
  });
}

test('a writer killed inside a checkpoint of a growing hive loses no acknowledged write', { timeout: 5 * 60 * 1000 }, async (t) => {
  if (!needTool(t, 'strace', ['-V']) || !needTool(t, 'sqlite3', ['-version'])) return;
  const store = newStore();
  const hive = path.join(store, 'user.db');
  assert.equal(writeOne(store), true);
  // Only checkpoints write to the hive file itself once it exists: the Nth write to it
  // is inside one. The first is the header page with the grown page count.
  const points = [2, 1, 40];
  while (points.length < kills) points.push(1 + Math.floor(Math.random() * 200));
  const written = {};
  for (const [round, point] of points.slice(0, kills).entries()) {
    const tag = `Round${round}`;
    const argv = ['strace', '-qq', '-o', '/dev/null', '-P', hive, '-e', 'trace=pwrite64',
      '-e', `inject=pwrite64:signal=KILL:when=${point}`, process.execPath, grower, 'write', 'HKEY_CURRENT_USER', tag, '20000'];
    const writer = await run(argv, { REGISTRY_STORE: store });
    assert.equal(writer.signal, 'SIGKILL', `round ${round}: the writer was not killed: ${writer.err}`);
    assert.doesNotMatch(writer.out, /false/, `round ${round}: a write returned false`);
    written[tag] = acknowledged(writer.out);
    const after = checkGrown(store, 'HKEY_CURRENT_USER', written);
    assert.deepEqual(after.bad, [], `after a kill at checkpoint write ${point}: acknowledged writes read back wrong`);
    assert.equal(after.write, true, `after a kill at checkpoint write ${point}: the next write`);
    assert.equal(after.readBack, 'written');
    assert.equal(integrityCheck(hive), 'ok');
  }
  const used = points.slice(0, kills);
  const total = Object.values(written).reduce((a, b) => a + b, 0);
  t.diagnostic(`${kills} kills at write ${Math.min(...used)} to ${Math.max(...used)} of a checkpoint; ${total} acknowledged writes read back`);
});

test('a full disk during a checkpoint: once space is back the hive holds every acknowledged write', async (t) => {
  if (!needTool(t, 'prlimit', ['--version']) || !needTool(t, 'sqlite3', ['-version'])) return;
  // Limits on the size of any file the writer makes: the log reaches about 4.1 MB before
  // a checkpoint empties it, so the hive file meets the limit inside a checkpoint.
  for (const limit of [4500000, 6000000]) {
    const store = newStore();
    assert.equal(writeOne(store), true);
    // Node ignores SIGXFSZ, so a write past the limit fails with EFBIG.
    const writer = spawnSync('prlimit', [`--fsize=${limit}`, process.execPath, grower, 'write', 'HKEY_CURRENT_USER', 'Full', '20000'],
      { encoding: 'utf8', env: { ...process.env, REGISTRY_STORE: store } });
    assert.equal(writer.status, 0, writer.stderr);
    assert.match(writer.stdout, /false/, `limit ${limit}: the disk never got full`);
    const after = checkGrown(store, 'HKEY_CURRENT_USER', { Full: acknowledged(writer.stdout) });
    assert.deepEqual(after.bad, [], `limit ${limit}: acknowledged writes read back wrong`);
    assert.equal(after.write, true, `limit ${limit}: the next write once space is back`);
    assert.equal(integrityCheck(path.join(store, 'user.db')), 'ok');
  }
});

// Why the hive file at store is not a whole hive of ours, or null when it is (or when
// there is none).
function halfMade(store) {
  const file = path.join(store, 'user.db');
  if (!fs.existsSync(file)) return null;
  const st = fs.lstatSync(file);
  if (!st.isFile()) return 'not a regular file';
  const header = fs.readFileSync(file).subarray(0, 100);
  if (header.length < 100 || header.toString('latin1', 0, 16) !== 'SQLite format 3\0') return `${st.size} bytes without a header`;
  if (header.readUInt32BE(68) !== 0x52675374 || header.readUInt32BE(60) !== 2) return 'no application id or version';
  if (header[18] !== 2 || header[19] !== 2) return 'not in WAL mode';
  const journal = `${file}-journal`;
  if (fs.existsSync(journal) && fs.readFileSync(journal).subarray(0, 8).some((b) => b !== 0)) return 'a hot journal beside it';
  return null;
}

test('a kill at any system call of the first write leaves no hive or a whole one', { timeout: 5 * 60 * 1000 }, async (t) => {
  if (!needTool(t, 'strace', ['-V']) || !needTool(t, 'sqlite3', ['-version'])) return;
  // The calls that change files; opening one is covered by a kill at the next of these.
  const calls = ['mkdir', 'fchmod', 'fchown', 'ftruncate', 'write', 'pwrite64', 'fsync', 'fdatasync',
    'unlink', 'link', 'linkat', 'rename', 'renameat2'];
  const k = key.replace(/\\/g, '\\\\');
  // The writer waits for a line before it writes, so strace can attach first: by then its
  // pid, and so the name of the hive it makes under a temporary name, is known to -P.
  const code = `const r = require(${JSON.stringify(root)});
    process.stdin.once('data', () => { process.stdout.write(String(r.setString('${k}', 'v', 'first'))); })`;
  // Only the calls on the store's own files count: Node's own writes vary from run to run.
  const traced = (store, options) => new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', code], { env: { ...process.env, REGISTRY_STORE: store } });
    const directory = path.join(fs.realpathSync(path.dirname(store)), 'store');
    const files = [path.join(directory, 'user.db'), path.join(directory, `.user.db.${child.pid}.new`)]
      .flatMap((f) => ['', '-wal', '-shm', '-journal'].map((suffix) => f + suffix));
    const tracer = spawn('strace', ['-e', `trace=${calls}`, ...[directory, ...files].flatMap((f) => ['-P', f]),
      ...options, '-p', String(child.pid)]);
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    let traceErr = '';
    tracer.stderr.on('data', (d) => {
      traceErr += d;
      if (/attached/.test(traceErr) && child.stdin.writable) child.stdin.end('\n');
    });
    tracer.on('close', (status) => { if (status && child.stdin.writable) child.kill('SIGKILL'); });
    const ended = new Promise((done) => tracer.on('close', done));
    child.on('close', async (code, signal) => { await ended; resolve({ code, signal, out, err: err + traceErr }); });
  });

  // One run without a kill counts the calls.
  const log = path.join(work, 'first-write.strace');
  const whole = await traced(newStore(), ['-o', log]);
  assert.equal(whole.out, 'true', whole.err);
  const counts = {};
  for (const line of fs.readFileSync(log, 'utf8').split('\n')) {
    const name = /^(\w+)\(/.exec(line);
    if (name) counts[name[1]] = (counts[name[1]] || 0) + 1;
  }
  assert.ok(counts.pwrite64 > 0, `no writes traced: ${whole.err}`);
  const points = Object.entries(counts).flatMap(([call, count]) => [...Array(count).keys()].map((i) => [call, i + 1]));

  const faults = [];
  const killAt = async ([call, n]) => {
    const store = newStore();
    const child = await traced(store, ['-o', '/dev/null', '-e', `inject=${call}:signal=KILL:when=${n}`]);
    const where = `kill at ${call} #${n}`;
    if (child.signal !== 'SIGKILL') return faults.push(`${where}: not killed (${child.code}, ${child.out}) ${child.err}`);
    const why = halfMade(store);
    const next = probe(store, `const before = r.getString('${k}', 'v', 'default');
      const write = r.setString('${k}', 'v', 'next');
      console.log(JSON.stringify({ before, write, after: r.getString('${k}', 'v', 'default') }))`);
    if (why) faults.push(`${where}: ${why}`);
    if (!next.write || next.after !== 'next') faults.push(`${where}: the next write returned ${next.write}`);
    if (child.out === 'true' && next.before !== 'first') faults.push(`${where}: the acknowledged write reads ${next.before}`);
    const verdict = fs.existsSync(path.join(store, 'user.db')) ? integrityCheck(path.join(store, 'user.db')) : 'ok';
    if (verdict !== 'ok') faults.push(`${where}: ${verdict}`);
  };
  const queue = [...points];
  await Promise.all([...Array(Math.min(4, os.cpus().length)).keys()].map(async () => { while (queue.length) await killAt(queue.shift()); }));
  t.diagnostic(`${points.length} kill points: ${JSON.stringify(counts)}`);
  assert.deepEqual(faults, []);
});

test('processes started while two others grow a hive read every acknowledged write and can write', { timeout: 3 * 60 * 1000 }, async (t) => {
  const store = newStore();
  assert.equal(writeOne(store), true);
  const env = { ...process.env, REGISTRY_STORE: store };
  const faults = [];
  const written = { GrowA: 0, GrowB: 0 };
  const writers = Object.keys(written).map((tag) => {
    const child = spawn(process.execPath, [grower, 'write', 'HKEY_CURRENT_USER', tag, '1000000'], { env });
    let partial = '';
    child.stdout.on('data', (d) => {
      const lines = (partial + d).split('\n');
      partial = lines.pop();
      for (const line of lines) {
        if (/^\d+$/.test(line)) written[tag] = Number(line) + 1;
        else faults.push(`writer ${tag}: ${line}`);
      }
    });
    return child;
  });
  const closed = writers.map((w) => new Promise((resolve) => w.on('close', resolve)));
  // Each new process checks the first and the latest writes acknowledged before it
  // started, then writes. The latest are the ones a checkpoint may still be moving.
  let started = 0;
  const probes = 200;
  await Promise.all([0, 1, 2, 3].map(async () => {
    while (started < probes && !faults.length) {
      ++started;
      const items = Object.entries(written).flatMap(([tag, n]) =>
        [`${tag}:0:${Math.min(n, 20)}`, `${tag}:${Math.max(20, n - 100)}:${n}`]);
      const got = await run([process.execPath, grower, 'check', 'HKEY_CURRENT_USER', ...items], { REGISTRY_STORE: store });
      const out = got.code === 0 ? JSON.parse(got.out) : { bad: [got.err] };
      if (out.bad.length) faults.push(`probe ${started} after ${items}: ${out.bad}`);
      if (!out.write) faults.push(`probe ${started} after ${items}: its write returned ${out.write}`);
    }
  }));
  for (const w of writers) w.kill();
  await Promise.all(closed);
  t.diagnostic(`${started} processes started while the writers acknowledged ${JSON.stringify(written)}`);
  assert.deepEqual(faults, []);
  assert.ok(written.GrowA > 100 && written.GrowB > 100, `the writers wrote too little: ${JSON.stringify(written)}`);
  assert.equal(integrityCheck(path.join(store, 'user.db')), 'ok');
});

// Code for a probe: K is the key every test here writes.
const K = `const K = ${JSON.stringify(key)};`;

test('links in the store directory path are followed like directories', () => {
  const base = fs.mkdtempSync(path.join(work, 'links-'));
  fs.mkdirSync(path.join(base, 'real', 'store'), { recursive: true });
  fs.symlinkSync(path.join(base, 'real'), path.join(base, 'parent'));
  fs.symlinkSync('real/store', path.join(base, 'store-link'));
  fs.symlinkSync('parent', path.join(base, 'chain'));
  const cases = [
    ['a parent directory that is a link', path.join(base, 'parent', 'store'), path.join(base, 'real', 'store')],
    ['a store directory that is a relative link', path.join(base, 'store-link'), path.join(base, 'real', 'store')],
    ['a link to a link', path.join(base, 'chain', 'store'), path.join(base, 'real', 'store')],
    ['directories still to be made below a link', path.join(base, 'parent', 'new', 'store'), path.join(base, 'real', 'new', 'store')],
  ];
  const read = `${K} console.log(JSON.stringify([r.getString(K, 'v', 'default'), r.getUInt32('HKEY_LOCAL_MACHINE\\\\Software\\\\Files', 'n', 0)]))`;
  for (const [i, [what, store, real]] of cases.entries()) {
    const value = `through ${what}`;
    const wrote = probe(store, `${K} console.log(JSON.stringify([r.setString(K, 'v', ${JSON.stringify(value)}),
      r.setUInt32('HKEY_LOCAL_MACHINE\\\\Software\\\\Files', 'n', ${i + 1}), r.getString(K, 'v', 'default')]))`);
    assert.deepEqual(wrote, [true, true, value], what);
    // The hives are in the real directory, and another process finds them by either path.
    assert.deepEqual(probe(store, read), [value, i + 1], what);
    assert.deepEqual(probe(real, read), [value, i + 1], what);
    assert.deepEqual(fs.readdirSync(real).sort(), ['machine.db', 'user.db'], what);
  }
  for (const link of ['parent', 'store-link', 'chain']) assert.ok(fs.lstatSync(path.join(base, link)).isSymbolicLink(), link);
});

// Lines another process prints, one at a time.
function lineReader(stream) {
  let buffered = '';
  const waiting = [];
  const lines = [];
  stream.on('data', (d) => {
    const parts = (buffered + d).split('\n');
    buffered = parts.pop();
    for (const line of parts) (waiting.length ? waiting.shift()(line) : lines.push(line));
  });
  return () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((resolve) => waiting.push(resolve)));
}

test('a store removed or replaced, here or by another process, is seen by the very next call', { timeout: 2 * 60 * 1000 }, async (t) => {
  const registry = require('..');
  const base = fs.mkdtempSync(path.join(work, 'replaced-'));
  const store = path.join(base, 'store');
  const rounds = 300;
  // Stores made beforehand, each with its own value, for the other process to move in.
  const staged = (i) => path.join(base, `staged${i}`);
  for (let i = 0; i < rounds; ++i) {
    process.env.REGISTRY_STORE = staged(i);
    assert.equal(registry.setString(key, 'v', `staged ${i}`), true);
  }
  process.env.REGISTRY_STORE = store;
  const other = spawn(process.execPath, ['-e', `const fs = require('fs');
    require('readline').createInterface({ input: process.stdin }).on('line', (line) => {
      const [op, from, to] = JSON.parse(line);
      try {
        if (op === 'remove') {
          fs.rmSync(to, { recursive: true });
        } else if (op === 'move in') {
          fs.renameSync(from, to);
        } else if (op === 'remove the hive') {
          for (const suffix of ['', '-wal', '-shm']) fs.rmSync(to + '/user.db' + suffix, { force: true });
        } else {
          fs.renameSync(to, from + '.old');
          fs.renameSync(from, to);
        }
        console.log('done');
      } catch (error) {
        console.log(error.message);
      }
    });`]);
  t.after(() => other.kill());
  const done = lineReader(other.stdout);
  const byOther = async (op, i) => {
    other.stdin.write(`${JSON.stringify([op, staged(i), store])}\n`);
    assert.equal(await done(), 'done');
  };
  // Reads twice what a change left, so that the watch has been looked at (and armed
  // again) before the next change.
  const seen = (i, expected) => {
    for (let n = 0; n < 2; ++n) assert.equal(registry.getString(key, 'v', 'default'), expected, `round ${i}`);
  };
  const kinds = [
    ['removed here', () => fs.rmSync(store, { recursive: true }), () => 'default'],
    ['removed by another process', (i) => byOther('remove', i), () => 'default'],
    ['replaced by another process', (i) => byOther('replace', i), (i) => `staged ${i}`],
    // With no store there, only the directory above can tell of one arriving.
    ['moved in by another process while none was there', async (i) => {
      fs.rmSync(store, { recursive: true });
      seen(i, 'default');
      await byOther('move in', i);
    }, (i) => `staged ${i}`],
    // The watch must follow the store that replaced the first into its own directory.
    ['replaced, then its hive removed, by another process', async (i) => {
      await byOther('replace', i);
      seen(i, `staged ${i}`);
      await byOther('remove the hive', i);
    }, () => 'default'],
  ];
  const faults = [];
  for (let i = 0; i < rounds && faults.length < 5; ++i) {
    const [what, change, expected] = kinds[i % kinds.length];
    assert.equal(registry.setString(key, 'v', `round ${i}`), true);
    assert.ok(fs.existsSync(path.join(store, 'user.db')), `round ${i}: the write went elsewhere`);
    // Read twice, so that the second answer comes from what this process keeps.
    assert.equal(registry.getString(key, 'v', 'default'), `round ${i}`);
    assert.equal(registry.getString(key, 'v', 'default'), `round ${i}`);
    await change(i);
    const got = registry.getString(key, 'v', 'default');
    if (got !== expected(i)) faults.push(`round ${i}, ${what}: read ${got}`);
    const listed = registry.getKeyValues('Software\\Files')[1][0] ?? 'default';
    if (listed !== expected(i)) faults.push(`round ${i}, ${what}: listed ${listed}`);
  }
  assert.deepEqual(faults, []);
});

// A hive checkpointed into its one file: 200 fillers of 500 bytes and v = 'stored'.
function madeHive(store) {
  const made = probe(store, `${K} const out = [];
    for (let i = 0; i < 200; ++i) out.push(r.setString(K + '\\\\Filler' + i, 'pad', 'x'.repeat(500)));
    out.push(r.setString(K, 'v', 'stored'));
    console.log(JSON.stringify(out.every(Boolean)))`);
  assert.equal(made, true);
  const hive = path.join(store, 'user.db');
  // The damage must land in the file itself, not be hidden behind a log.
  sqlite(hive, 'PRAGMA wal_checkpoint(TRUNCATE);');
  assert.equal(fs.existsSync(`${hive}-wal`), false);
  return hive;
}

test('a hive with a damaged page: once SQLite reports it, reads give defaults, writes false, and the file is left as it was', (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  // Each damages the b-tree page that holds the row of v.
  const damage = {
    'the page overwritten with 0xa5': (page) => page.fill(0xa5),
    'cell pointers past the end of the page': (page) => {
      for (let at = 8; at < 8 + 2 * page.readUInt16BE(3); at += 2) page.writeUInt16BE(0xfff0, at);
    },
    'a cell count larger than the page holds': (page) => page.writeUInt16BE(0xffff, 3),
  };
  const orders = {
    'read first': `[r.getString(K, 'v', 'default'), r.setString(K, 'v', 'new')]`,
    'write first': `[r.setString(K, 'v', 'new'), r.getString(K, 'v', 'default')]`,
  };
  for (const [what, spoil] of Object.entries(damage)) {
    for (const [order, first] of Object.entries(orders)) {
      const store = newStore();
      const hive = madeHive(store);
      const bytes = fs.readFileSync(hive);
      const size = bytes.readUInt16BE(16) === 1 ? 65536 : bytes.readUInt16BE(16);
      const at = bytes.indexOf(Buffer.from('stored\0', 'utf16le'));
      assert.ok(at > 0);
      const start = at - (at % size);
      spoil(bytes.subarray(start, start + size));
      fs.writeFileSync(hive, bytes);
      const got = probe(store, `${K} console.log(JSON.stringify([...${first},
        r.getString(K + '\\\\Filler0', 'pad', 'default'), r.setString(K + '\\\\Filler0', 'pad', 'new'),
        r.setUInt32('HKEY_CURRENT_USER\\\\Software\\\\New', 'n', 1), r.getKeyValues('Software\\\\Files'),
        r.setString('HKEY_LOCAL_MACHINE\\\\Software\\\\Other', 'v', 'fine')]))`);
      const expected = order === 'read first' ? ['default', false] : [false, 'default'];
      assert.deepEqual(got, [...expected, 'default', false, false, [[], []], true], `${what}, ${order}`);
      assert.ok(fs.readFileSync(hive).equals(bytes), `${what}, ${order}: the hive changed`);
      const log = `${hive}-wal`;
      assert.ok(!fs.existsSync(log) || fs.statSync(log).size === 0, `${what}, ${order}: written to the log`);
      assert.notEqual(integrityCheck(hive), 'ok', `${what}: the damage is real`);
    }
  }
});

test('REGISTRY_STORE is a path, never a URI, relative to the working directory at each call', () => {
  const base = fs.mkdtempSync(path.join(work, 'paths-'));
  const cases = [
    ['file:st', ['file:st']],
    ['file:st?mode=memory&cache=shared', ['file:st?mode=memory&cache=shared']],
    ['file:///st', ['file:', 'st']],
    ['relative/store', ['relative', 'store']],
  ];
  for (const [i, [setting, parts]] of cases.entries()) {
    const cwd = fs.mkdtempSync(path.join(base, `cwd${i}-`));
    const got = probe(setting, `${K} console.log(JSON.stringify([r.setString(K, 'v', 'here'), r.getString(K, 'v', 'default')]))`, { cwd });
    assert.deepEqual(got, [true, 'here'], setting);
    assert.ok(fs.statSync(path.join(cwd, ...parts, 'user.db')).isFile(), setting);
    assert.deepEqual(fs.readdirSync(cwd), [parts[0]], setting);
  }
  const [one, two] = ['one', 'two'].map((name) => path.join(base, name));
  for (const dir of [one, two]) fs.mkdirSync(dir);
  const got = probe('store', `${K} process.chdir(${JSON.stringify(one)});
    const out = [r.setString(K, 'v', 'one')];
    process.chdir(${JSON.stringify(two)});
    out.push(r.getString(K, 'v', 'default'), r.setString(K, 'v', 'two'));
    process.chdir(${JSON.stringify(one)});
    out.push(r.getString(K, 'v', 'default'));
    console.log(JSON.stringify(out))`);
  assert.deepEqual(got, [true, 'default', true, 'one']);
  for (const dir of [one, two]) assert.ok(fs.existsSync(path.join(dir, 'store', 'user.db')), dir);
});

test('a store path too long for SQLite fails cleanly and leaves nothing behind', () => {
  for (const [length, works] of [[400, true], [517, false], [600, false]]) {
    const base = fs.mkdtempSync(path.join(work, 'long-'));
    let store = base;
    while (length - store.length > 101) store = path.join(store, 'd'.repeat(100));
    store = path.join(store, 'e'.repeat(length - store.length - 1));
    assert.equal(store.length, length);
    const got = probe(store, `${K} console.log(JSON.stringify([r.setString(K, 'v', 'long'),
      r.setUInt32('HKEY_LOCAL_MACHINE\\\\Software\\\\Files', 'n', 1), r.getString(K, 'v', 'default')]))`);
    assert.deepEqual(got, works ? [true, true, 'long'] : [false, false, 'default'], `${length} characters`);
    if (!works) assert.deepEqual(fs.readdirSync(base), [], `${length} characters: left behind`);
  }
});

test('an empty file left at a hive path is replaced by a private hive, not adopted', () => {
  for (const [what, mode, linked] of [['mode 0644', 0o644, false], ['mode 0666, linked from elsewhere', 0o666, true]]) {
    const store = newStore();
    fs.mkdirSync(store);
    const file = path.join(store, 'user.db');
    fs.writeFileSync(file, '');
    fs.chmodSync(file, mode);
    const elsewhere = path.join(path.dirname(store), 'elsewhere');
    if (linked) fs.linkSync(file, elsewhere);
    const before = fs.statSync(file);
    assert.equal(writeOne(store), true, what);
    const after = fs.statSync(file);
    assert.equal(after.mode & 0o777, 0o600, what);
    assert.notEqual(after.ino, before.ino, what);
    assert.equal(probe(store, `${K} console.log(JSON.stringify(r.getString(K, 'v', 'default')))`), 'stored', what);
    if (linked) {
      const other = fs.statSync(elsewhere);
      assert.deepEqual([other.size, other.mode & 0o777, other.ino], [0, mode, before.ino], `${what}: the other link`);
    }
  }
});

test('a process ending normally folds the log back: a copy of the hive file alone holds every write', async () => {
  const writes = `const out = [];
    for (let i = 0; i < 300; ++i) out.push(r.setString(K + '\\\\Key' + i, 'v', String(i).repeat(100)));
    console.log(JSON.stringify(out.every(Boolean)));`;
  const ends = {
    'at the end of its script': '',
    'by process.exit': 'process.exit(3);',
    'by an uncaught exception': 'throw new Error("ended");',
  };
  const copyReads = (store) => {
    const copy = newStore();
    fs.mkdirSync(copy);
    fs.copyFileSync(path.join(store, 'user.db'), path.join(copy, 'user.db'));
    return probe(copy, `${K} const got = [];
      for (let i = 0; i < 300; ++i) got.push(r.getString(K + '\\\\Key' + i, 'v', 'default') === String(i).repeat(100));
      console.log(JSON.stringify(got.filter(Boolean).length))`);
  };
  for (const [what, end] of Object.entries(ends)) {
    const store = newStore();
    const writer = runNode(`const r = require(${JSON.stringify(root)}); ${K} ${writes} ${end}`,
      { env: { ...process.env, REGISTRY_STORE: store } });
    assert.equal(writer.stdout.trim(), 'true', `${what}: ${writer.stderr}`);
    assert.equal(fs.existsSync(path.join(store, 'user.db-wal')), false, `${what}: the log is left`);
    assert.equal(copyReads(store), 300, what);
  }
  // With another process still holding the hive, the last one to close folds it.
  const store = newStore();
  assert.equal(writeOne(store), true);
  const reader = spawn(process.execPath, ['-e', `const fs = require('fs'); const r = require(${JSON.stringify(root)}); ${K}
    console.log(r.getString(K, 'v', 'default'));
    fs.readSync(0, Buffer.alloc(1));`], { env: { ...process.env, REGISTRY_STORE: store } });
  const heard = lineReader(reader.stdout);
  assert.equal(await heard(), 'stored');
  const writer = runNode(`const r = require(${JSON.stringify(root)}); ${K} ${writes}`, { env: { ...process.env, REGISTRY_STORE: store } });
  assert.equal(writer.stdout.trim(), 'true', writer.stderr);
  const closed = new Promise((resolve) => reader.on('close', resolve));
  reader.stdin.end('x');
  await closed;
  assert.equal(fs.existsSync(path.join(store, 'user.db-wal')), false, 'the log is left');
  assert.equal(copyReads(store), 300, 'after the reader ended');
});

test('keys nest at most 512 levels: a write deeper returns false and creates nothing', () => {
  const levels = (n, top) => ['HKEY_CURRENT_USER', top, ...Array.from({ length: n - 1 }, (_, i) => `L${i + 1}`)].join('\\');
  const store = newStore();
  const at512 = levels(512, 'Deep');
  const got = probe(store, `const at512 = ${JSON.stringify(at512)};
    console.log(JSON.stringify([
      r.setString(at512, 'v', '512'), r.getString(at512, 'v', 'default'), r.setUInt32(at512, 'n', 512),
      r.setString(${JSON.stringify(levels(513, 'Deeper'))}, 'v', '513'),
      r.setUInt32(${JSON.stringify(levels(513, 'Deeper'))}, 'n', 513),
      r.setString(at512 + '\\\\L512', 'v', '513'),
      r.setString(${JSON.stringify(levels(600, 'Deepest'))}, 'v', '600'),
      r.getString(at512 + '\\\\L512', 'v', 'default')]))`);
  assert.deepEqual(got, [true, '512', true, false, false, false, false, 'default']);
  // Only the 512 levels were made.
  const exported = runTool(['export', 'HKEY_CURRENT_USER'], { env: { ...process.env, REGISTRY_STORE: store } });
  assert.equal(exported.status, 0, exported.stderr);
  const keys = exported.stdout.split(/\r?\n/).filter((l) => l.startsWith('['));
  assert.equal(keys.filter((l) => /Deeper|Deepest/.test(l)).length, 0);
  assert.equal(keys.filter((l) => l.startsWith('[HKEY_CURRENT_USER\\Deep')).length, 512);
  assert.ok(keys.some((l) => l.endsWith('\\L511]')) && !keys.some((l) => l.endsWith('\\L512]')));
});

test('a call that timed out behind another process\'s exclusive lock leaves the next call working', { timeout: 4 * 60 * 1000 }, async (t) => {
  if (!needTool(t, 'sqlite3', ['-version'])) return;
  const store = newStore();
  assert.equal(writeOne(store), true);
  // The lock is held for longer than the store's busy timeout (30 s), and the hive is
  // left exactly as it was, so nothing about the file changes when it goes.
  const holder = spawn('sqlite3', [path.join(store, 'user.db')]);
  t.after(() => holder.kill());
  const held = lineReader(holder.stdout);
  holder.stdin.write('PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM keys;\n');
  assert.equal(await held(), 'exclusive');
  assert.match(await held(), /^\d+$/);
  const child = spawn(process.execPath, ['-e', `const fs = require('fs'); const r = require(${JSON.stringify(root)}); ${K}
    console.log(JSON.stringify(r.getString(K, 'v', 'default')));
    fs.readSync(0, Buffer.alloc(1));
    console.log(JSON.stringify([r.getString(K, 'v', 'default'), r.setString(K, 'v', 'after'), r.getString(K, 'v', 'default'),
      r.getKeyValues('Software\\\\Files')]));`], { env: { ...process.env, REGISTRY_STORE: store } });
  t.after(() => child.kill());
  const heard = lineReader(child.stdout);
  assert.equal(JSON.parse(await heard()), 'default', 'while the lock was held');
  const gone = new Promise((resolve) => holder.on('close', resolve));
  holder.stdin.end('COMMIT;\n');
  await gone;
  child.stdin.end('x');
  assert.deepEqual(JSON.parse(await heard()), ['stored', true, 'after', [['v'], ['after']]], 'once the lock was gone');
});

// A hive file replaced on its own, while this process has its log: the log is the old
// file's, and SQLite would read its pages as the new file's and fold them into it at exit.
test('a hive file replaced alone is not read with the old log, and never receives its pages', () => {
  const store = newStore();
  writeOne(store, 'first');
  const file = path.join(store, 'user.db');
  const copy = path.join(store, 'copy.db');
  fs.copyFileSync(file, copy);  // a file the old log applies to cleanly: the worst case
  const snapshot = fs.readFileSync(copy);
  const got = probe(store, `const fs = require('fs');
    const k = ${JSON.stringify(key)};
    const out = [r.setString(k, 'v', 'second'), r.getString(k, 'v', 'default')];
    fs.renameSync(${JSON.stringify(copy)}, ${JSON.stringify(file)});
    out.push(r.getString(k, 'v', 'default'), r.setString(k, 'w', 'x'));
    console.log(JSON.stringify(out));`);
  assert.deepEqual(got, [true, 'second', 'default', false]);
  assert.ok(fs.readFileSync(file).equals(snapshot), 'the new file received the old log\'s pages');
  // Without the old log, the new file reads as it is.
  for (const suffix of ['-wal', '-shm']) fs.rmSync(file + suffix, { force: true });
  assert.deepEqual(probe(store, `console.log(JSON.stringify(r.getString(${JSON.stringify(key)}, 'v', 'default')))`), 'first');
});
