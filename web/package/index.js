// Quorvix for JavaScript: the Scale2x enlargement of RGBA images and of
// 16-bit frames, in WebAssembly. Two modules come inlined: one with SIMD128,
// taken where the engine validates it, and one without.
import { simdModule, plainModule } from './modules.js';

const kRgbaBytes = 4;
// A frame is drawn this many bytes of target at a time (or one row's two
// lines where those are longer), each band copied out of WebAssembly memory
// while it is still in the first-level cache.
const kBandBytes = 16 * 1024;
// What 32-bit WebAssembly memory can address.
const kMemoryBytes = 2 ** 32;
// The modules' kernel names that this package reports otherwise.
const kKernelNames = { wasm: 'wasm-simd128' };

function decode(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Each module is compiled once; every scaler gets an instance of its own.
const compiled = new Map();
function compile(base64) {
  if (!compiled.has(base64)) compiled.set(base64, WebAssembly.compile(decode(base64)));
  return compiled.get(base64);
}

let simdValid;
function engineHasSimd() {
  if (simdValid === undefined) simdValid = WebAssembly.validate(decode(simdModule));
  return simdValid;
}

function fail(Type, where, message) {
  return new Type(`quorvix: ${where}: ${message}`);
}

function checkSize(where, name, value) {
  if (typeof value !== 'number') throw fail(TypeError, where, `${name} must be a number, not ${typeof value}`);
  if (!Number.isInteger(value) || value < 0) {
    throw fail(RangeError, where, `${name} must be a whole number of pixels, not ${value}`);
  }
}

// Source and target of a frame of width x height pixels of `pixelBytes` bytes
// each must fit 32-bit memory together, as they would for a caller drawing
// whole frames in WebAssembly memory. (This layer holds the source and one
// band of the target there.)
function checkFits(where, width, height, pixelBytes) {
  const bytes = width * height * pixelBytes * 5;
  if (bytes >= kMemoryBytes) {
    throw fail(RangeError, where, `${width}x${height} is too large for 32-bit WebAssembly memory`);
  }
}

function isBytes(data) {
  return data instanceof Uint8ClampedArray || data instanceof Uint8Array;
}

function checkImage(where, name, image, width, height) {
  if (typeof image !== 'object' || image === null) {
    throw fail(TypeError, where, `${name} must be an object with width, height and data`);
  }
  if (width === undefined) {
    checkSize(where, `${name}.width`, image.width);
    checkSize(where, `${name}.height`, image.height);
    checkFits(where, image.width, image.height, kRgbaBytes);
  } else if (image.width !== width || image.height !== height) {
    throw fail(RangeError, where, `${name} is ${image.width}x${image.height}, not ${width}x${height}`);
  }
  if (!isBytes(image.data)) {
    throw fail(TypeError, where, `${name}.data must be a Uint8ClampedArray or Uint8Array`);
  }
  const bytes = image.width * image.height * kRgbaBytes;
  if (image.data.length !== bytes) {
    throw fail(RangeError, where,
      `${name}.data holds ${image.data.length} bytes, not ${bytes} (${image.width}x${image.height} RGBA)`);
  }
}

class Scaler {
  #exports;
  #memory;
  #buffer = null;  // the memory's buffer that the views below see
  #bytes;
  #clamped;
  #words;

  constructor(instance) {
    this.#exports = instance.exports;
    this.#memory = instance.exports.memory;
    const name = this.#readString(this.#exports.QuorvixKernel());
    /** The kernel that draws: "wasm-simd128" or "reference". */
    this.kernel = kKernelNames[name] ?? name;
    Object.freeze(this);
  }

  #views() {
    if (this.#buffer !== this.#memory.buffer) {
      this.#buffer = this.#memory.buffer;
      this.#bytes = new Uint8Array(this.#buffer);
      this.#clamped = new Uint8ClampedArray(this.#buffer);
      this.#words = new Uint16Array(this.#buffer);
    }
  }

  #readString(address) {
    this.#views();
    let end = address;
    while (this.#bytes[end] !== 0) ++end;
    return String.fromCharCode(...this.#bytes.subarray(address, end));
  }

  // Room for a source of `sourceBytes` and a band of `bandBytes` after it;
  // the addresses of both.
  #reserve(where, sourceBytes, bandBytes) {
    const bandOffset = Math.ceil(sourceBytes / 16) * 16;
    const base = this.#exports.QuorvixReserve(bandOffset + bandBytes) >>> 0;
    if (base === 0) {
      throw fail(RangeError, where, `the engine gave no room for ${bandOffset + bandBytes} bytes of memory`);
    }
    this.#views();
    return [base, base + bandOffset];
  }

  // Copies a frame in with copyIn(address), then draws it with `scale` (a
  // module's QuorvixScale16 or QuorvixScale32) a band of rows at a time,
  // handing each band to copyOut(address, bytes, offset in the target).
  #draw(where, scale, pixelBytes, width, height, copyIn, copyOut) {
    const rowBytes = 4 * width * pixelBytes;  // the two target lines of a row
    const rows = Math.max(1, Math.min(height, Math.floor(kBandBytes / rowBytes)));
    const [source, band] = this.#reserve(where, width * height * pixelBytes, rows * rowBytes);
    copyIn(source);
    for (let first = 0; first < height; first += rows) {
      const count = Math.min(rows, height - first);
      scale(source, width * pixelBytes, band, 2 * width * pixelBytes, width, height, first, count);
      copyOut(band, count * rowBytes, first * rowBytes);
    }
  }

  /**
   * Enlarges an RGBA image to twice its width and height. Writes into
   * `target` (of 2w x 2h, e.g. an ImageData) and returns it where one is
   * given, else returns a new image.
   */
  scaleRgba(image, target) {
    const where = 'scaleRgba';
    checkImage(where, 'image', image);
    const { width, height } = image;
    if (target !== undefined) checkImage(where, 'target', target, 2 * width, 2 * height);
    const sourceBytes = width * height * kRgbaBytes;
    const out = target ?? { width: 2 * width, height: 2 * height, data: new Uint8ClampedArray(4 * sourceBytes) };
    if (sourceBytes === 0) return out;
    // Same-type copies, which engines make with memcpy.
    const { data } = out;
    const into = data instanceof Uint8ClampedArray ? data : new Uint8ClampedArray(data.buffer, data.byteOffset, data.length);
    this.#draw(where, this.#exports.QuorvixScale32, kRgbaBytes, width, height,
      (at) => (image.data instanceof Uint8ClampedArray ? this.#clamped : this.#bytes).set(image.data, at),
      (at, bytes, offset) => into.set(this.#clamped.subarray(at, at + bytes), offset));
    return out;
  }

  /**
   * Enlarges a width x height frame of 16-bit pixels (any colour coding:
   * pixels are only compared and copied) to 2w x 2h. Writes into `target`
   * (a Uint16Array of 4wh pixels) and returns it where one is given, else
   * returns a new array.
   */
  scale16(pixels, width, height, target) {
    const where = 'scale16';
    if (!(pixels instanceof Uint16Array)) throw fail(TypeError, where, 'pixels must be a Uint16Array');
    checkSize(where, 'width', width);
    checkSize(where, 'height', height);
    checkFits(where, width, height, 2);
    const count = width * height;
    if (pixels.length !== count) {
      throw fail(RangeError, where, `pixels holds ${pixels.length} pixels, not ${count} (${width}x${height})`);
    }
    if (target !== undefined) {
      if (!(target instanceof Uint16Array)) throw fail(TypeError, where, 'target must be a Uint16Array');
      if (target.length !== 4 * count) {
        throw fail(RangeError, where,
          `target holds ${target.length} pixels, not ${4 * count} (${2 * width}x${2 * height})`);
      }
    }
    const out = target ?? new Uint16Array(4 * count);
    if (count === 0) return out;
    this.#draw(where, this.#exports.QuorvixScale16, 2, width, height,
      (at) => this.#words.set(pixels, at / 2),
      (at, bytes, offset) => out.set(this.#words.subarray(at / 2, (at + bytes) / 2), offset / 2));
    return out;
  }
}

/**
 * A scaler with a WebAssembly instance of its own: the SIMD module where the
 * engine validates it, else (and always with { simd: false }) the plain one.
 * Its memory grows to hold the largest source it has scaled and a band of
 * its target lines (16 KiB, or one row's two lines where those are longer),
 * and never shrinks.
 */
export async function createScaler(options = {}) {
  if (typeof options !== 'object' || options === null) {
    throw fail(TypeError, 'createScaler', 'options must be an object');
  }
  const { simd = true } = options;
  if (typeof simd !== 'boolean') throw fail(TypeError, 'createScaler', 'options.simd must be true or false');
  const module = await compile(simd && engineHasSimd() ? simdModule : plainModule);
  return new Scaler(await WebAssembly.instantiate(module, {}));
}
