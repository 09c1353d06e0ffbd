// The web build's speed, side by side in one run: nanoseconds per source
// pixel and the ratio to the fill floor (a TypedArray fill of the output's
// size) for the SIMD module on 16- and 32-bit pixels, the package's
// scaleRgba with a reused target, the plain module, and the plain JavaScript
// rule; at 320x240 and 1920x1080, on pixel-art frames.
//   node web/bench/bench.mjs [BUILD_DIR]     (default build/wasm)
// The cases run in turns, round after round; a figure is the case's fastest
// batch of calls in the whole run, and a ratio that of two such figures, so
// that what the machine's other work costs drops out.
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { makeFrame } from '../support/frames.mjs';
import { loadModule } from '../support/module.mjs';
import { scale2x } from '../support/rule.mjs';

const build = resolve(process.argv[2] ?? 'build/wasm');
const { createScaler } = await import(pathToFileURL(join(build, 'package', 'index.js')));
const simd = await loadModule(join(build, 'quorvix-simd.wasm'));
const plain = await loadModule(join(build, 'quorvix-plain.wasm'));
const scaler = await createScaler();
const kRounds = 20;
const kRoundMs = 20;  // per case and round

// A frame placed in a module's memory once, scaled by one call.
function inModule(m, bits, width, height) {
  const frame = makeFrame('sprite', bits, width, height);
  const size = bits / 8;
  const base = m.exports.QuorvixReserve(5 * frame.byteLength + 16);
  m.view(frame.constructor, base, frame.length).set(frame);
  const target = base + Math.ceil(frame.byteLength / 16) * 16;
  const scale = bits === 16 ? m.exports.QuorvixScale16 : m.exports.QuorvixScale32;
  return () => scale(base, width * size, target, 2 * width * size, width, height, 0, height);
}

function cases(width, height) {
  const out16 = new Uint16Array(4 * width * height);
  const out32 = new Uint32Array(4 * width * height);
  const frame16 = makeFrame('sprite', 16, width, height);
  const frame32 = makeFrame('sprite', 32, width, height);
  const image = { width, height, data: new Uint8ClampedArray(frame32.buffer) };
  const target = { width: 2 * width, height: 2 * height, data: new Uint8ClampedArray(16 * width * height) };
  let fill = 0;
  return {
    'Uint16Array.fill': () => out16.fill(++fill),
    'Uint32Array.fill': () => out32.fill(++fill),
    'wasm SIMD 16-bit': inModule(simd, 16, width, height),
    'wasm SIMD 32-bit': inModule(simd, 32, width, height),
    'scaleRgba(image, target)': () => scaler.scaleRgba(image, target),
    'plain module 16-bit': inModule(plain, 16, width, height),
    'plain module 32-bit': inModule(plain, 32, width, height),
    'plain JavaScript 16-bit': () => scale2x(frame16, width, height, out16),
    'plain JavaScript 32-bit': () => scale2x(frame32, width, height, out32),
  };
}

// Nanoseconds per call of `run`: the fastest batch of calls (each batch about
// a millisecond) in about `ms` milliseconds, so that a busy machine's
// interruptions drop out.
function time(run, ms) {
  let calls = 1;
  let ns = 0;
  while ((ns = batch(run, calls)) < 1e6) calls *= 2;
  let fastest = ns / calls;
  for (const end = performance.now() + ms; performance.now() < end;) {
    fastest = Math.min(fastest, batch(run, calls) / calls);
  }
  return fastest;
}

function batch(run, calls) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; ++i) run();
  return Number(process.hrtime.bigint() - start);
}

const fastest = (values) => Math.min(...values);

// Each row's floor: the fill of its own pixel size.
const floorOf = (name) => (name.includes('16') ? 'Uint16Array.fill' : 'Uint32Array.fill');
const results = {};
for (const [width, height] of [[320, 240], [1920, 1080]]) {
  const size = `${width}x${height}`;
  const runs = cases(width, height);
  for (const run of Object.values(runs)) time(run, kRoundMs);  // warm up
  const rounds = [];
  for (let r = 0; r < kRounds; ++r) {
    const round = {};
    for (const [name, run] of Object.entries(runs)) round[name] = time(run, kRoundMs) / (width * height);
    rounds.push(round);
  }
  const best = Object.fromEntries(Object.keys(runs).map((name) => [name, fastest(rounds.map((round) => round[name]))]));
  const rows = Object.keys(runs).map((name) => ({
    name,
    ns: best[name],
    fill: best[name] / best[floorOf(name)],
    overSimd: name.startsWith('plain') ? best[name] / best[`wasm SIMD ${name.slice(-6)}`] : null,
  }));
  results[size] = Object.fromEntries(rows.map((row) => [row.name, row]));
  console.log(`\n${size} (ns per source pixel; x fill: the ratio to its pixel size's fill of the output)`);
  console.log(`${'case'.padEnd(26)}${'ns/pixel'.padStart(10)}${'x fill'.padStart(9)}${'/ SIMD'.padStart(9)}`);
  for (const row of rows) {
    console.log(`${row.name.padEnd(26)}${row.ns.toFixed(3).padStart(10)}${row.fill.toFixed(2).padStart(9)}`
      + `${row.overSimd === null ? '' : row.overSimd.toFixed(1).padStart(9)}`);
  }
}

const small = results['320x240'];
const goal = (what, value, limit, atMost) => `${what} ${value.toFixed(2)} (goal ${atMost ? '<=' : '>='} ${limit})`;
console.log(`\nkernel ${scaler.kernel}; goals at 320x240: ${[
  goal('SIMD 16-bit x fill', small['wasm SIMD 16-bit'].fill, 2.0, true),
  goal('SIMD 32-bit x fill', small['wasm SIMD 32-bit'].fill, 2.0, true),
  goal('scaleRgba x fill', small['scaleRgba(image, target)'].fill, 3, true),
  goal('plain JavaScript / SIMD 16-bit', small['plain JavaScript 16-bit'].overSimd, 20, false),
  goal('plain JavaScript / SIMD 32-bit', small['plain JavaScript 32-bit'].overSimd, 20, false),
].join('; ')}`);
