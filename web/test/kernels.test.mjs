// Every kernel function of the web build, one at a time, through the tests'
// module (kernel_exports.cpp): the reference and wasm row functions and the
// wasm frame function drawing one row, on 16- and 32-bit rows of widths 0 to 70, against the
// plain rule, with target lines off 16-byte boundaries and guard pixels
// around every row and line.
//   node kernels.test.mjs TEST_KERNELS.wasm
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { makeFrame } from '../support/frames.mjs';
import { loadModule } from '../support/module.mjs';
import { scale2x } from '../support/rule.mjs';

const m = await loadModule(process.argv[2]);
const kWays = ['reference row function', 'wasm row function', 'wasm frame function, one row'];
const kPatterns = ['few', 'oneBit', 'noise', 'sprite'];

for (const bits of [16, 32]) {
  for (const [way, what] of kWays.entries()) {
    test(`${bits}-bit ${what}: widths 0 to 70 against the rule, nothing outside its lines`, () => {
      const Type = bits === 16 ? Uint16Array : Uint32Array;
      const draw = bits === 16 ? m.exports.TestDrawRow16 : m.exports.TestDrawRow32;
      const size = Type.BYTES_PER_ELEMENT;
      const guard = 8;
      for (let width = 0; width <= 70; ++width) {
        for (let shift = 0; shift < 16 / size; ++shift) {
          const rows = makeFrame(kPatterns[(width + shift) % 4], bits, width, 3, width * 7 + shift);
          const expected = scale2x(rows, width, 3).subarray(2 * 2 * width, 4 * 2 * width);
          // Three source rows, then two target lines, each with guards around it.
          const rowPixels = width + 2 * guard;
          const linePixels = 2 * width + 2 * guard;
          const base = m.exports.QuorvixReserve((3 * rowPixels + 2 * linePixels + 16) * size);
          const memory = m.view(Type, base, 3 * rowPixels + 2 * linePixels + 16 / size);
          memory.set(makeFrame('noise', bits, memory.length, 1, width + 1));
          const rowAt = (r) => r * rowPixels + guard;
          for (let r = 0; r < 3; ++r) memory.set(rows.subarray(r * width, (r + 1) * width), rowAt(r));
          const lineAt = (l) => 3 * rowPixels + shift + l * linePixels + guard;
          const before = memory.slice();
          const address = (index) => base + index * size;
          draw(way, address(rowAt(0)), address(rowAt(1)), address(rowAt(2)), address(lineAt(0)),
            address(lineAt(1)), width);
          const want = before.slice();
          want.set(expected.subarray(0, 2 * width), lineAt(0));
          want.set(expected.subarray(2 * width), lineAt(1));
          for (let i = 0; i < memory.length; ++i) {
            if (memory[i] !== want[i]) {
              assert.fail(`width ${width}, shift ${shift}: pixel ${i} is ${memory[i].toString(16)}, `
                + `not ${want[i].toString(16)}`);
            }
          }
        }
      }
    });
  }
}
