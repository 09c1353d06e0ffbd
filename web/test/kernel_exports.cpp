// Test-only exports, built into a test module beside the SIMD module's own
// code: both target lines of a source row drawn by one kernel function of
// the web build, named by `way`, so that the tests hold every row and frame
// function to the plain rule (a frame's walk calls only the frame
// functions).
#include <stdint.h>

#include "scaler.h"

#define QUORVIX_TEST_EXPORT __attribute__((visibility("default")))

namespace {

// way 0: the reference row function twice, 1: the wasm row function twice,
// 2: the wasm frame function on a band of the one row, the lower line as
// the next target line.
template <typename Pixel>
void Draw(uint32_t way, const Pixel* above, const Pixel* centre, const Pixel* below, Pixel* upper,
          Pixel* lower, uint32_t width) {
  switch (way) {
    case 0:
      quorvix::ScaleRow2x_Reference(above, centre, below, upper, width);
      quorvix::ScaleRow2x_Reference(below, centre, above, lower, width);
      break;
    case 1:
      quorvix::ScaleRow2x_WasmSimd128(above, centre, below, upper, width);
      quorvix::ScaleRow2x_WasmSimd128(below, centre, above, lower, width);
      break;
    case 2:
      quorvix::ScaleFrame2x_WasmSimd128(above, centre, below, 0, upper,
                                        reinterpret_cast<uintptr_t>(lower) - reinterpret_cast<uintptr_t>(upper),
                                        width, 1);
      break;
  }
}

}  // namespace

extern "C" {

QUORVIX_TEST_EXPORT void TestDrawRow16(uint32_t way, const Pixel16* above, const Pixel16* centre,
                                       const Pixel16* below, Pixel16* upper, Pixel16* lower,
                                       uint32_t width) {
  Draw(way, above, centre, below, upper, lower, width);
}

QUORVIX_TEST_EXPORT void TestDrawRow32(uint32_t way, const quorvix::Pixel32* above,
                                       const quorvix::Pixel32* centre,
                                       const quorvix::Pixel32* below, quorvix::Pixel32* upper,
                                       quorvix::Pixel32* lower, uint32_t width) {
  Draw(way, above, centre, below, upper, lower, width);
}

}  // extern "C"
