// Scale2x rows in WebAssembly's 128-bit SIMD (simd128): eight 16-bit pixels
// or four 32-bit ones at a time, with the SSE2 kernel's compare / blend /
// interleave sequence. A 32-bit pixel (RGBA) is compared whole, alpha
// included. Built only into the WebAssembly module that has SIMD: an engine
// without it refuses that whole module, so nothing here runs where it cannot.
#include <wasm_simd128.h>

#include "scale_row_simd.h"

namespace quorvix {

namespace {

// A lane mask the compiler may not look into. Seeing a compare, LLVM turns
// `x & mask` into a bitselect and `~(maskA | maskB)` into two not-equal
// compares, and V8 builds each of those from three x64 instructions where
// and, or and and-not take one (docs/web.md has the counts). The empty asm
// statement costs nothing.
v128_t Opaque(v128_t mask) {
  __asm__("" : "+r"(mask));
  return mask;
}

// What differs between the two pixel sizes: the lane compare, the interleave
// of two vectors' lanes and the edge shifts.
struct Lanes16 {
  typedef Pixel16 Pixel;
  static v128_t Equal(v128_t a, v128_t b) { return Opaque(wasm_i16x8_eq(a, b)); }
  static v128_t Low(v128_t l, v128_t r) { return wasm_i16x8_shuffle(l, r, 0, 8, 1, 9, 2, 10, 3, 11); }
  static v128_t High(v128_t l, v128_t r) { return wasm_i16x8_shuffle(l, r, 4, 12, 5, 13, 6, 14, 7, 15); }
  static v128_t LeftEdge(v128_t e) { return wasm_i16x8_shuffle(e, e, 0, 0, 1, 2, 3, 4, 5, 6); }
  static v128_t RightEdge(v128_t e) { return wasm_i16x8_shuffle(e, e, 1, 2, 3, 4, 5, 6, 7, 7); }
};

struct Lanes32 {
  typedef Pixel32 Pixel;
  static v128_t Equal(v128_t a, v128_t b) { return Opaque(wasm_i32x4_eq(a, b)); }
  static v128_t Low(v128_t l, v128_t r) { return wasm_i32x4_shuffle(l, r, 0, 4, 1, 5); }
  static v128_t High(v128_t l, v128_t r) { return wasm_i32x4_shuffle(l, r, 2, 6, 3, 7); }
  static v128_t LeftEdge(v128_t e) { return wasm_i32x4_shuffle(e, e, 0, 0, 1, 2); }
  static v128_t RightEdge(v128_t e) { return wasm_i32x4_shuffle(e, e, 1, 2, 3, 3); }
};

template <typename Lanes>
struct Vec {
  typedef typename Lanes::Pixel Pixel;
  typedef v128_t V;
  typedef v128_t Shared;  // all ones where all four corners are E
  static constexpr uint32_t kLanes = 16 / sizeof(Pixel);

  static V Load(const Pixel* p) { return wasm_v128_load(p); }
  static void Store(Pixel* p, V v) { wasm_v128_store(p, v); }

  static V LeftEdge(V e) { return Lanes::LeftEdge(e); }
  static V RightEdge(V e) { return Lanes::RightEdge(e); }

  static Shared Prepare(V a, V b, V d, V, V f) {
    return wasm_v128_or(Lanes::Equal(a, b), Lanes::Equal(d, f));
  }

  static void Line(V x, V d, V e, V f, Shared keep, V* lo, V* hi) {
    // Each side takes X where its own neighbour equals X, unless `keep`:
    // e ^ (x ^ e) there, e elsewhere.
    const V flip = wasm_v128_andnot(wasm_v128_xor(x, e), keep);
    const V l = wasm_v128_xor(e, wasm_v128_and(flip, Lanes::Equal(d, x)));
    const V r = wasm_v128_xor(e, wasm_v128_and(flip, Lanes::Equal(f, x)));
    *lo = Lanes::Low(l, r);
    *hi = Lanes::High(l, r);
  }
};

}  // namespace

void ScaleRow2x_WasmSimd128(const Pixel16* nearRow, const Pixel16* centre, const Pixel16* farRow,
                            Pixel16* out, uint32_t width) {
  ScaleRowVector<Vec<Lanes16>>(nearRow, centre, farRow, out, width);
}

void ScaleRow2x_WasmSimd128(const Pixel32* nearRow, const Pixel32* centre, const Pixel32* farRow,
                            Pixel32* out, uint32_t width) {
  ScaleRowVector<Vec<Lanes32>>(nearRow, centre, farRow, out, width);
}

void ScaleFrame2x_WasmSimd128(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                              uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                              uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec<Lanes16>, false>(above, first, below, sourceStep, target, targetPitch, width,
                                        count);
}

void ScaleFrame2x_WasmSimd128(const Pixel32* above, const Pixel32* first, const Pixel32* below,
                              uintptr_t sourceStep, Pixel32* target, uintptr_t targetPitch,
                              uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec<Lanes32>, false>(above, first, below, sourceStep, target, targetPitch, width,
                                        count);
}

}  // namespace quorvix
