// The Scale2x rule stated plainly on a whole frame, for any typed array of
// pixels (16-bit codes, 32-bit RGBA): source pixel E, with B above, D left,
// F right and H below (beyond the frame's edges the edge pixels repeat),
// becomes the 2x2 block
//   B if D = B, H != B and F != B, else E  |  B if F = B, H != B and D != B, else E
//   H if D = H, B != H and F != H, else E  |  H if F = H, B != H and D != H, else E
// The tests' oracle, independent of the modules' kernels, and the benchmark's
// plain JavaScript. Writes into `out` where given.
export function scale2x(pixels, width, height, out = new pixels.constructor(4 * width * height)) {
  const outWidth = 2 * width;
  for (let y = 0; y < height; ++y) {
    const row = y * width;
    const above = y > 0 ? row - width : row;
    const below = y + 1 < height ? row + width : row;
    for (let x = 0; x < width; ++x) {
      const left = x > 0 ? x - 1 : x;
      const right = x + 1 < width ? x + 1 : x;
      const b = pixels[above + x], d = pixels[row + left], e = pixels[row + x];
      const f = pixels[row + right], h = pixels[below + x];
      const top = 2 * y * outWidth + 2 * x;
      const bottom = top + outWidth;
      out[top] = d === b && h !== b && f !== b ? b : e;
      out[top + 1] = f === b && h !== b && d !== b ? b : e;
      out[bottom] = d === h && b !== h && f !== h ? h : e;
      out[bottom + 1] = f === h && b !== h && d !== h ? h : e;
    }
  }
  return out;
}

// The same on an RGBA image's bytes, each pixel compared whole.
export function scale2xRgba(bytes, width, height) {
  const pixels = new Uint32Array(bytes.buffer, bytes.byteOffset, width * height);
  const out = scale2x(pixels, width, height);
  return new Uint8ClampedArray(out.buffer);
}
