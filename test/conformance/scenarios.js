'use strict';
// A scenario is NAME.ops (operations for the driver, see driver.cc) and, when it
// seeds anything, NAME.reg (UTF-8 here; each side imports it as UTF-16LE, as Windows
// writes .reg files). Lines starting with '=' give the expected result of the
// operation above them; ~tags name an intended difference (differences.js).
const fs = require('fs');
const path = require('path');

const scenarioDir = path.join(__dirname, 'scenarios');

// Tags are unquoted words starting with '~'; quotes hold anything, '~' included.
function splitTags(line) {
  let inQuote = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '"') inQuote = !inQuote;
    else if (!inQuote && c === '~' && (i === 0 || /\s/.test(line[i - 1]))) {
      return { text: line.slice(0, i).trimEnd(), tags: line.slice(i).split(/\s+/).map((t) => t.slice(1)) };
    }
  }
  return { text: line.trimEnd(), tags: [] };
}

function parseOps(opsText) {
  const operations = [];
  opsText.split('\n').forEach((raw, index) => {
    const line = raw.replace(/\r$/, '');
    const trimmed = line.trim();
    if (trimmed === '' || trimmed.startsWith('#')) return;
    if (trimmed.startsWith('=')) {
      const last = operations[operations.length - 1];
      if (!last) throw new Error(`line ${index + 1}: expectation before any operation`);
      last.expected.push(trimmed.slice(1).trim());
      return;
    }
    const { text, tags } = splitTags(trimmed);
    operations.push({ line: index + 1, text, tags, expected: [] });
  });
  return operations;
}

function loadScenario(name) {
  const opsText = fs.readFileSync(path.join(scenarioDir, `${name}.ops`), 'utf8');
  const regPath = path.join(scenarioDir, `${name}.reg`);
  const regText = fs.existsSync(regPath) ? fs.readFileSync(regPath, 'utf8') : null;
  return { name, opsText, regText, operations: parseOps(opsText) };
}

function scenarioNames() {
  return fs.readdirSync(scenarioDir).filter((f) => f.endsWith('.ops')).map((f) => f.slice(0, -4)).sort();
}

// A .reg file as Windows writes it: UTF-16LE with a byte order mark and CRLF lines.
function regFileBytes(regText) {
  const crlf = regText.replace(/\r?\n/g, '\r\n');
  return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(crlf, 'utf16le')]);
}

// Driver output: "LINE result..." lines, grouped by the operation's line number.
function parseDriverOutput(stdout) {
  const results = new Map();
  for (const raw of stdout.split('\n')) {
    const line = raw.replace(/\r$/, '');
    if (line === '') continue;
    const space = line.indexOf(' ');
    const number = Number(line.slice(0, space));
    if (!results.has(number)) results.set(number, []);
    results.get(number).push(line.slice(space + 1));
  }
  return results;
}

module.exports = { loadScenario, scenarioNames, parseOps, regFileBytes, parseDriverOutput, scenarioDir };
