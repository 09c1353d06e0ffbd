/** An RGBA image, 4 bytes a pixel, rows top to bottom; an ImageData is one. */
export interface RgbaImage {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray | Uint8Array;
}

export interface ScalerOptions {
  /** false: always the module without SIMD. Default true: SIMD where the engine validates it. */
  simd?: boolean;
}

export interface Scaler {
  /** The kernel that draws. */
  readonly kernel: 'wasm-simd128' | 'reference';
  /**
   * Enlarges an image to twice its width and height with the Scale2x rule
   * (each RGBA pixel compared whole, alpha included; edge pixels repeat) and
   * returns a new image.
   * @throws {TypeError | RangeError} on a bad image; nothing is written.
   */
  scaleRgba(image: RgbaImage): { width: number; height: number; data: Uint8ClampedArray };
  /**
   * The same into `target`, of twice the image's width and height (e.g. an
   * ImageData kept from frame to frame), which it returns.
   * @throws {TypeError | RangeError} on a bad image or target; nothing is written.
   */
  scaleRgba<T extends RgbaImage>(image: RgbaImage, target: T): T;
  /**
   * Enlarges a width x height frame of 16-bit pixels (any colour coding) to
   * 2w x 2h: into `target` (4 * width * height pixels) where given, else
   * into a new array, which it returns.
   * @throws {TypeError | RangeError} on bad arguments; nothing is written.
   */
  scale16(pixels: Uint16Array, width: number, height: number, target?: Uint16Array): Uint16Array;
}

/**
 * A scaler with a WebAssembly instance of its own. Its memory grows to hold
 * the largest source it has scaled and a band of its target lines (16 KiB, or
 * one row's two lines where those are longer), and never shrinks: drop the
 * scaler to free it.
 */
export function createScaler(options?: ScalerOptions): Promise<Scaler>;
