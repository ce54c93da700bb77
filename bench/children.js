'use strict';
// The processes a run starts, and reading back what they print.
const path = require('path');
const { spawnSync } = require('child_process');

function fail(what, run) {
  const reason = run.error ? run.error.message : `${run.stderr || ''}`.trim() || `exit ${run.status}`;
  throw new Error(`${what}: ${reason}`);
}

function nodeChild(script, nodeArgs, job) {
  const run = spawnSync(process.execPath, [...nodeArgs, path.join(__dirname, script)], {
    input: JSON.stringify(job),
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  if (run.status !== 0) fail(script, run);
  return JSON.parse(run.stdout);
}

function runJsLevel(job) {
  return nodeChild('js_level.js', [], job);
}

// The young generation is held at the size the engine would grow it to (16 MB semi-spaces
// on 64-bit): otherwise it doubles once the bytes surviving its collections add up to its
// size, a step that lands in or out of the window by chance and is not the add-on's.
const youngGeneration = ['--min-semi-space-size=16', '--max-semi-space-size=16'];

function runResident(job) {
  return nodeChild('resident.js', ['--expose-gc', ...youngGeneration], job);
}

// Lines of "round<TAB>case<TAB>ns" into { case: [ns, ...] }.
function parseRounds(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const [round, id, ns] = line.trim().split('\t');
    if (ns === undefined || !/^\d+$/.test(round)) continue;
    (out[id] = out[id] || []).push(Number(ns));
  }
  return out;
}

// A native benchmark program with its rounds and target batch time.
function runRounds(what, program, args, env) {
  const run = spawnSync(program, args, { env: { ...process.env, ...env }, encoding: 'utf8', maxBuffer: 1 << 24 });
  if (run.status !== 0) fail(what, run);
  return parseRounds(run.stdout);
}

module.exports = { runJsLevel, runResident, runRounds, parseRounds, fail };
