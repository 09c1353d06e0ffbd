// Scale2x rows eight pixels at a time in the 128-bit Advanced SIMD (NEON)
// registers of 64-bit and 32-bit ARM: compares and bit-selects, and an
// interleaving store (st2 / vst2) that writes the left and right pixels of a
// line in pixel order, so there is no interleave of its own. A 32-bit build
// compiles this file alone for NEON and calls it only on processors that
// report NEON.
#include <arm_neon.h>

#include "scale_row_simd.h"

namespace quorvix {

namespace {

struct Vec {
  typedef uint16x8_t V;
  typedef uint16x8_t Shared;  // all ones where all four corners are E
  static constexpr uint32_t kLanes = 8;
  static constexpr uint32_t kRowsPerPass = kRowsPerPassNEON;  // see RowsPerPass

  static V Load(const Pixel16* p) { return vld1q_u16(p); }
  static void Store(Pixel16* p, V v) { vst1q_u16(p, v); }
  // Line below leaves its two vectors uninterleaved: one store writes
  // l0 r0 l1 r1 ... l7 r7.
  static void StoreLine(Pixel16* p, V l, V r) {
    const uint16x8x2_t pair = {{l, r}};
    vst2q_u16(p, pair);
  }

  static V LeftEdge(V e) { return vextq_u16(vdupq_lane_u16(vget_low_u16(e), 0), e, 7); }
  static V RightEdge(V e) { return vextq_u16(e, vdupq_lane_u16(vget_high_u16(e), 3), 1); }

  // One condition for all four corners: a corner can differ from E only
  // where neither the rows either side nor the left and right neighbours are
  // equal; there it takes the near row's pixel X where X equals its side
  // neighbour (D on the left, F on the right).
  static Shared Prepare(V a, V b, V d, V, V f) {
    return vorrq_u16(vceqq_u16(a, b), vceqq_u16(d, f));
  }

  static void Line(V x, V d, V e, V f, Shared keep, V* lo, V* hi) {
    const V t = vbslq_u16(keep, e, x);  // X where a corner may take it, else E
    *lo = vbslq_u16(vceqq_u16(d, x), t, e);
    *hi = vbslq_u16(vceqq_u16(f, x), t, e);
  }
};

}  // namespace

void ScaleRow2x_NEON(const Pixel16* nearRow, const Pixel16* centre, const Pixel16* farRow,
                     Pixel16* out, uint32_t width) {
  ScaleRowVector<Vec>(nearRow, centre, farRow, out, width);
}

void ScaleFrame2x_NEON(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                       uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                       uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec, false>(above, first, below, sourceStep, target, targetPitch, width, count);
}

}  // namespace quorvix
