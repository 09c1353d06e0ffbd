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
  typedef uint16x8_t Vertical;  // all ones where near and far are equal
  static constexpr uint32_t kLanes = 8;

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

  static Vertical Compare(V x, V y) { return vceqq_u16(x, y); }

  // The rule in the form with one condition for both lines of a pair: a
  // corner takes X where X equals its side neighbour (D on the left, F on
  // the right) and neither Y = X nor D = F. (Given D = X, F != X is D != F.)
  // n, the same for both lines, is computed once per group of a pair.
  static void Line(V x, V d, V e, V f, Vertical same, V* lo, V* hi) {
    const V n = vorrq_u16(same, vceqq_u16(d, f));
    const V t = vbslq_u16(n, e, x);  // X where a corner may take it, else E
    *lo = vbslq_u16(vceqq_u16(d, x), t, e);
    *hi = vbslq_u16(vceqq_u16(f, x), t, e);
  }
};

}  // namespace

void ScaleRow2x_NEON(const Pixel16* near, const Pixel16* centre, const Pixel16* far,
                     Pixel16* out, uint32_t width) {
  ScaleRowVector<Vec, false, false>({near, centre, far, out, nullptr, width});
}

void ScaleRowPair2x_NEON(const Pixel16* above, const Pixel16* centre, const Pixel16* below,
                         Pixel16* upper, Pixel16* lower, uint32_t width) {
  ScaleRowVector<Vec, true, false>({above, centre, below, upper, lower, width});
}

}  // namespace quorvix
