'use strict';
// Times one call shape in a loop of its own: each contender gets its own compiled loop,
// so the engine's feedback for one never shapes another.

function compileLoop(target, method, args) {
  const source = `
    return function loop(calls, start) {
      let result;
      for (let i = start; i < start + calls; i++) result = target.${method}(${args});
      return result;
    };`;
  return new Function('target', source)(target);
}

function nsPerCall(loop, calls, counter) {
  const start = process.hrtime.bigint();
  loop(calls, counter.next);
  const elapsed = Number(process.hrtime.bigint() - start);
  counter.next += calls;
  return elapsed / calls;
}

// How many calls fill about targetMs; the trial batches warm the loop up.
function callsFor(loop, targetMs, counter) {
  for (let calls = 1; ; calls *= 4) {
    const ns = nsPerCall(loop, calls, counter);
    if (ns * calls >= targetMs * 1e5 || calls >= 1 << 28) {
      return Math.max(1, Math.round((targetMs * 1e6) / Math.max(ns, 1)));
    }
  }
}

module.exports = { compileLoop, nsPerCall, callsFor };
