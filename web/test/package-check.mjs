// The installed package `quorvix`, imported by name from FOLDER (as import
// and as require), against the plain rule: its kernel choice, both calls with
// and without a target, and the bad-input table.
//   node [FLAGS] package-check.mjs FOLDER KERNEL
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { makeFrame } from '../support/frames.mjs';
import { scale2x, scale2xRgba } from '../support/rule.mjs';

const [folder, kernel] = process.argv.slice(2);
writeFileSync(join(folder, 'entry.mjs'), "export * from 'quorvix';\n");
const quorvix = await import(pathToFileURL(join(folder, 'entry.mjs')));
const { createScaler } = quorvix;

// Node.js requires ES modules from 20.19 on (Debian 12's own is 18).
const requireSkip = process.features.require_module ? false : 'this Node.js cannot require ES modules';
test('require() gives the same API as import (no top-level await)', { skip: requireSkip }, () => {
  const required = createRequire(join(folder, 'entry.cjs'))('quorvix');
  assert.deepEqual(Object.keys(required).sort(), Object.keys(quorvix).sort());
  assert.equal(typeof required.createScaler, 'function');
});

test(`createScaler() takes the ${kernel} kernel; { simd: false } always the reference`, async () => {
  assert.equal((await createScaler()).kernel, kernel);
  assert.equal((await createScaler({})).kernel, kernel);
  assert.equal((await createScaler({ simd: true })).kernel, kernel);
  assert.equal((await createScaler({ simd: false })).kernel, 'reference');
});

const kSizes = [[0, 0], [0, 5], [5, 0], [1, 1], [3, 2], [2, 7], [17, 9], [64, 33], [200, 3]];

function rgbaImage(width, height, seed, Type = Uint8ClampedArray) {
  const pixels = makeFrame('few', 32, width, height, seed);
  return { width, height, data: new Type(pixels.buffer) };
}

test('scaleRgba: new image and given target, Uint8ClampedArray and Uint8Array, against the rule', async () => {
  for (const simd of [true, false]) {
    const q = await createScaler({ simd });
    for (const [width, height] of kSizes) {
      const what = `${q.kernel} ${width}x${height}`;
      const image = rgbaImage(width, height, width + height);
      const expected = scale2xRgba(image.data, width, height);
      const made = q.scaleRgba(image);
      assert.equal(made.width, 2 * width, what);
      assert.equal(made.height, 2 * height, what);
      assert.ok(made.data instanceof Uint8ClampedArray, what);
      assert.deepEqual(made.data, expected, what);
      // A Uint8Array image whose data starts inside a larger buffer, into a
      // Uint8Array target.
      const bytes = new Uint8Array(image.data.length + 8);
      bytes.set(image.data, 3);
      const offset = { width, height, data: bytes.subarray(3, 3 + image.data.length) };
      const target = { width: 2 * width, height: 2 * height, data: new Uint8Array(expected.length) };
      assert.equal(q.scaleRgba(offset, target), target, what);
      assert.deepEqual(new Uint8ClampedArray(target.data), expected, what);
    }
  }
});

test('scale16: new array and given target, against the rule', async () => {
  for (const simd of [true, false]) {
    const q = await createScaler({ simd });
    for (const [width, height] of kSizes) {
      const what = `${q.kernel} ${width}x${height}`;
      const pixels = makeFrame('sprite', 16, width, height);
      const expected = scale2x(pixels, width, height);
      assert.deepEqual(q.scale16(pixels, width, height), expected, what);
      const target = new Uint16Array(4 * width * height);
      assert.equal(q.scale16(pixels, width, height, target), target, what);
      assert.deepEqual(target, expected, what);
    }
  }
});

test('a scaler keeps working after a larger frame grew its memory, beside another scaler', async () => {
  const [q, other] = [await createScaler(), await createScaler()];
  for (const [width, height] of [[8, 8], [700, 500], [5, 3], [300, 2]]) {
    const image = rgbaImage(width, height, width);
    assert.deepEqual(q.scaleRgba(image).data, scale2xRgba(image.data, width, height));
    const pixels = makeFrame('noise', 16, height, width);
    assert.deepEqual(other.scale16(pixels, height, width), scale2x(pixels, height, width));
  }
});

// Each bad call: what it is, the call on a scaler, and the error type.
const image = rgbaImage(3, 2, 1);
const big = (width, height) => ({ width, height, data: new Uint8ClampedArray(0) });
const target = () => ({ width: 6, height: 4, data: new Uint8ClampedArray(96) });
const kBadCalls = [
  ['no image', (q) => q.scaleRgba(), TypeError],
  ['image null', (q) => q.scaleRgba(null), TypeError],
  ['image a number', (q) => q.scaleRgba(7), TypeError],
  ['width a string', (q) => q.scaleRgba({ ...image, width: '3' }), TypeError],
  ['width missing', (q) => q.scaleRgba({ height: 2, data: image.data }), TypeError],
  ['width 1.5', (q) => q.scaleRgba({ ...image, width: 1.5 }), RangeError],
  ['height -2', (q) => q.scaleRgba({ ...image, height: -2 }), RangeError],
  ['width NaN', (q) => q.scaleRgba({ ...image, width: NaN }), RangeError],
  ['width Infinity', (q) => q.scaleRgba({ ...image, width: Infinity }), RangeError],
  ['data a plain array', (q) => q.scaleRgba({ ...image, data: [...image.data] }), TypeError],
  ['data a Uint16Array', (q) => q.scaleRgba({ ...image, data: new Uint16Array(12) }), TypeError],
  ['data too short', (q) => q.scaleRgba({ ...image, data: image.data.subarray(4) }), RangeError],
  ['data too long', (q) => q.scaleRgba({ ...image, data: new Uint8ClampedArray(28) }), RangeError],
  ['image too large for 32-bit memory', (q) => q.scaleRgba(big(65536, 65536)), RangeError],
  ['image too large, just', (q) => q.scaleRgba(big(32768, 6554)), RangeError],
  ['target too narrow', (q) => q.scaleRgba(image, { ...target(), width: 5 }), RangeError],
  ['target too tall', (q) => q.scaleRgba(image, { ...target(), height: 5 }), RangeError],
  ['target data too short', (q) => q.scaleRgba(image, { ...target(), data: new Uint8ClampedArray(95) }), RangeError],
  ['target data a Uint32Array', (q) => q.scaleRgba(image, { ...target(), data: new Uint32Array(24) }), TypeError],
  ['target null', (q) => q.scaleRgba(image, null), TypeError],
  ['scale16 pixels not a Uint16Array', (q) => q.scale16(new Uint8Array(6), 3, 2), TypeError],
  ['scale16 width a string', (q) => q.scale16(new Uint16Array(6), '3', 2), TypeError],
  ['scale16 height 0.5', (q) => q.scale16(new Uint16Array(6), 3, 0.5), RangeError],
  ['scale16 width -3', (q) => q.scale16(new Uint16Array(6), -3, 2), RangeError],
  ['scale16 pixels too few', (q) => q.scale16(new Uint16Array(5), 3, 2), RangeError],
  ['scale16 too large for 32-bit memory', (q) => q.scale16(new Uint16Array(0), 65536, 32768), RangeError],
  ['scale16 target too short', (q) => q.scale16(new Uint16Array(6), 3, 2, new Uint16Array(23)), RangeError],
  ['scale16 target a Uint32Array', (q) => q.scale16(new Uint16Array(6), 3, 2, new Uint32Array(24)), TypeError],
];

test('bad input throws a TypeError or RangeError with a one-line message, and writes nothing', async () => {
  const q = await createScaler();
  for (const [what, call, Type] of kBadCalls) {
    const probe = new Proxy(q, {
      get: (scaler, name) => (...args) => {
        // Every array passed in is filled with a sentinel beforehand.
        for (const arg of args) {
          for (const array of [arg, arg?.data]) if (ArrayBuffer.isView(array)) array.fill(0x5a);
        }
        try {
          return scaler[name](...args);
        } finally {
          for (const arg of args.slice(1)) {
            for (const array of [arg, arg?.data]) {
              if (ArrayBuffer.isView(array)) assert.ok(array.every((v) => v === 0x5a), `${what}: nothing written`);
            }
          }
        }
      },
    });
    assert.throws(() => call(probe), (error) => {
      assert.equal(error.constructor, Type, `${what}: ${error}`);
      assert.match(error.message, /^quorvix: (scaleRgba|scale16): [^\n]+$/, what);
      return true;
    }, what);
  }
  await assert.rejects(createScaler(5), TypeError);
  await assert.rejects(createScaler({ simd: 'no' }), TypeError);
});
