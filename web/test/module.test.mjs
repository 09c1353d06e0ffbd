// One built WebAssembly module, driven as a web emulator or the package
// drives it (its exports and imports are read off the file by
// tests/check_module.cmake): the two entry points with the 32-bit record
// layout, and the frame walk on 16- and 32-bit pixels against the
// plain rule, with padded pitches, unaligned targets and guard pixels.
//   node module.test.mjs MODULE.wasm KERNEL
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { makeFrame } from '../support/frames.mjs';
import { loadModule } from '../support/module.mjs';
import { scale2x } from '../support/rule.mjs';

const [file, kernel] = process.argv.slice(2);
const m = await loadModule(file);
const { exports } = m;

test(`names its kernel: ${kernel}`, () => {
  const name = exports.QuorvixKernel();
  const bytes = m.bytes();
  assert.equal(new TextDecoder().decode(bytes.subarray(name, bytes.indexOf(0, name))), kernel);
});

test('RenderPluginGetInfo fills the one record, after the stack', () => {
  const before = m.bytes().slice(exports.RenderPluginGetInfo(), exports.RenderPluginGetInfo() + 68);
  const info = exports.RenderPluginGetInfo();
  assert.equal(exports.RenderPluginGetInfo(), info);
  // The stack comes first in memory (64 KiB), so an overflow traps at
  // address 0 instead of running into the record.
  assert.ok(info >= 65536, `info record at ${info}`);
  const record = m.bytes().slice(info, info + 68);
  assert.deepEqual(record, before);
  const name = 'Quorvix (Dovane)';
  assert.equal(new TextDecoder().decode(record.subarray(0, name.length)), name);
  assert.ok(record.subarray(name.length, 60).every((b) => b === 0), 'NUL and zero after the name');
  assert.equal(new DataView(record.buffer).getUint32(60, true), 0xb01);
  assert.equal(new DataView(record.buffer).getUint32(64, true), 0, "the host's field");
});

// A 48-byte RenderPluginOutputParams at `at`, every field 32 bits.
const kFields = ['HostWord0', 'HostWord1', 'SourcePixels', 'SourcePitch', 'SourceWidth', 'SourceHeight',
  'TargetPixels', 'TargetPitch', 'TargetWidth', 'TargetHeight', 'ResultWidth', 'ResultHeight'];
function writeParams(at, fields) {
  const words = m.view(Uint32Array, at, 16);
  words.fill(0xa5a5a5a5);
  kFields.forEach((name, i) => { if (name in fields) words[i] = fields[name]; });
}
function readParams(at) {
  const words = m.view(Uint32Array, at, 16);
  return Object.fromEntries([...kFields.map((name, i) => [name, words[i]]), ['after', [...words.subarray(12)]]]);
}

test('RenderPluginOutput: fit test, drawing and result size through the 48-byte record', () => {
  const width = 21;
  const height = 6;
  const frame = makeFrame('sprite', 16, width, height);
  const expected = scale2x(frame, width, height);
  const base = exports.QuorvixReserve(1 << 16);
  const params = base;
  const source = base + 64;
  const target = source + frame.byteLength;
  m.view(Uint16Array, source, frame.length).set(frame);
  const cases = [
    { what: 'exact fit', targetWidth: 2 * width, targetHeight: 2 * height, drawn: true },
    { what: 'larger target', targetWidth: 2 * width + 3, targetHeight: 2 * height + 5, drawn: true },
    { what: 'one pixel short', targetWidth: 2 * width - 1, targetHeight: 2 * height, drawn: false },
    { what: 'one line short', targetWidth: 2 * width, targetHeight: 2 * height - 1, drawn: false },
  ];
  for (const { what, targetWidth, targetHeight, drawn } of cases) {
    const lines = m.view(Uint16Array, target, targetWidth * targetHeight);
    lines.fill(0xbeef);
    writeParams(params, {
      HostWord0: 0x11111111, HostWord1: 0x22222222,
      SourcePixels: source, SourcePitch: 2 * width, SourceWidth: width, SourceHeight: height,
      TargetPixels: target, TargetPitch: 2 * targetWidth, TargetWidth: targetWidth, TargetHeight: targetHeight,
    });
    exports.RenderPluginOutput(params);
    const after = readParams(params);
    assert.equal(after.ResultWidth, 2 * width, what);
    assert.equal(after.ResultHeight, 2 * height, what);
    assert.equal(after.HostWord0, 0x11111111, what);
    assert.equal(after.HostWord1, 0x22222222, what);
    assert.deepEqual(after.after, [0xa5a5a5a5, 0xa5a5a5a5, 0xa5a5a5a5, 0xa5a5a5a5], `${what}: past the record`);
    for (let y = 0; y < targetHeight; ++y) {
      for (let x = 0; x < targetWidth; ++x) {
        const inside = drawn && x < 2 * width && y < 2 * height;
        const want = inside ? expected[y * 2 * width + x] : 0xbeef;
        if (lines[y * targetWidth + x] !== want) assert.fail(`${what}: target (${x}, ${y})`);
      }
    }
  }
  writeParams(params, { SourcePixels: source, SourcePitch: 2 * width, SourceWidth: width, SourceHeight: 0,
    TargetPixels: target, TargetPitch: 4 * width, TargetWidth: 2 * width, TargetHeight: 2 * height });
  m.view(Uint16Array, target, 4 * width * height).fill(0xbeef);
  exports.RenderPluginOutput(params);
  assert.equal(readParams(params).ResultWidth, 2 * width);
  assert.equal(readParams(params).ResultHeight, 0);
  assert.ok(m.view(Uint16Array, target, 4 * width * height).every((p) => p === 0xbeef), 'height 0 draws nothing');
});

test('QuorvixReserve grows memory, keeps its address and refuses what cannot fit', () => {
  const base = exports.QuorvixReserve(0);
  assert.ok(base > 0 && base % 16 === 0, `address ${base}`);
  const bytes = 5 << 20;
  assert.equal(exports.QuorvixReserve(bytes), base);
  assert.ok(exports.memory.buffer.byteLength >= base + bytes);
  const size = exports.memory.buffer.byteLength;
  assert.equal(exports.QuorvixReserve(0xfffffff0 >>> 0) >>> 0, 0);
  assert.equal(exports.memory.buffer.byteLength, size, 'a refusal grows nothing');
});

// Draws a width x height frame through QuorvixScale16/32, whole or in bands
// of `band` rows, with the source's rows `sourcePad` pixels apart beyond the
// row, the target `shift` pixels off a 16-byte boundary and its lines
// `targetPad` pixels longer than drawn, and guard pixels around both; checks
// the drawing and every pixel around it.
function drawChecked(bits, pattern, width, height, { sourcePad, targetPad, shift, seed, band = 0 }) {
  const Type = bits === 16 ? Uint16Array : Uint32Array;
  const scale = bits === 16 ? exports.QuorvixScale16 : exports.QuorvixScale32;
  const size = Type.BYTES_PER_ELEMENT;
  const frame = makeFrame(pattern, bits, width, height, seed);
  const guard = 16;  // pixels before and after each buffer
  const sourcePitch = width + sourcePad;
  const targetPitch = 2 * width + targetPad;
  const sourcePixels = 2 * guard + sourcePitch * height;
  const targetPixels = 2 * guard + targetPitch * 2 * height + shift;
  const base = exports.QuorvixReserve((sourcePixels + targetPixels) * size + 64);
  const source = m.view(Type, base, sourcePixels);
  const targetAt = base + Math.ceil(sourcePixels * size / 16) * 16;
  const target = m.view(Type, targetAt, targetPixels);
  // Guards hold the frame's own colours, so that a read outside the frame
  // would change the drawing.
  source.set(makeFrame(pattern, bits, sourcePixels, 1, seed + 7));
  for (let y = 0; y < height; ++y) {
    source.set(frame.subarray(y * width, (y + 1) * width), guard + y * sourcePitch);
  }
  const sourceBefore = source.slice();
  const sentinel = bits === 16 ? 0xbeef : 0xdeadbeef;
  target.fill(sentinel);
  const first = guard + shift;
  const rows = Math.max(1, band || height);
  for (let y = 0; y < Math.max(1, height); y += rows) {
    scale(base + guard * size, sourcePitch * size, targetAt + (first + 2 * y * targetPitch) * size,
      targetPitch * size, width, height, y, Math.min(rows, height - y));
  }
  const expected = scale2x(frame, width, height);
  const what = `${bits}-bit ${pattern} ${width}x${height}, pads ${sourcePad}/${targetPad}, shift ${shift}`
    + `${band ? `, bands of ${band} rows` : ''}`;
  for (let i = 0; i < targetPixels; ++i) {
    const line = Math.floor((i - first) / targetPitch);
    const x = i - first - line * targetPitch;
    const inside = i >= first && line < 2 * height && x < 2 * width;
    const want = inside ? expected[line * 2 * width + x] : sentinel;
    if (target[i] !== want) {
      assert.fail(`${what}: ${inside ? `target (${x}, ${line})` : `pixel ${i - first} outside the drawing`} `
        + `is ${target[i].toString(16)}, not ${want.toString(16)}`);
    }
  }
  assert.deepEqual(source, sourceBefore, `${what}: the source is not written`);
}

const kHeights = [0, 1, 2, 3, 4, 7, 12];
const kPatterns = ['few', 'oneBit', 'noise', 'sprite'];
for (const bits of [16, 32]) {
  test(`${bits}-bit frames of widths 0 to 70, heights ${kHeights.join(', ')}, whole and in bands, against the plain rule`, () => {
    const maxShift = 16 / (bits / 8);  // pixels in 16 bytes
    let n = 0;
    for (let width = 0; width <= 70; ++width) {
      for (const height of kHeights) {
        ++n;
        drawChecked(bits, kPatterns[n % kPatterns.length], width, height,
          { sourcePad: n % 3, targetPad: (n >> 1) % 5, shift: n % maxShift, seed: n, band: n % 4 });
      }
    }
  });
}

test('32-bit pixels that differ only in alpha, or in one bit of one channel, stay apart', () => {
  for (const pattern of ['few', 'oneBit']) {
    for (const width of [4, 5, 8, 13, 64]) {
      drawChecked(32, pattern, width, 9, { sourcePad: 0, targetPad: 0, shift: 0, seed: width });
    }
  }
});
