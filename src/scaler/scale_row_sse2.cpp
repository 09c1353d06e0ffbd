// Scale2x rows eight pixels at a time in the 128-bit SSE2 registers: the MMX
// kernel's compare / blend / interleave sequence on twice the lanes.
#include <emmintrin.h>

#include "scale_row_simd.h"

namespace quorvix {

namespace {

struct Vec {
  typedef __m128i V;
  typedef __m128i Shared;  // all ones where all four corners are E
  static constexpr uint32_t kLanes = 8;
  static constexpr uint32_t kRowsPerPass = kRowsPerPassSSE2;  // see RowsPerPass

  static V Load(const Pixel16* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void Store(Pixel16* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static void StoreStream(Pixel16* p, V v) { _mm_stream_si128(reinterpret_cast<V*>(p), v); }

  static V LeftEdge(V e) {  // e0 e0 e1 .. e6
    return _mm_or_si128(_mm_slli_si128(e, 2), _mm_srli_si128(_mm_slli_si128(e, 14), 14));
  }
  static V RightEdge(V e) {  // e1 .. e7 e7
    return _mm_or_si128(_mm_srli_si128(e, 2), _mm_slli_si128(_mm_srli_si128(e, 14), 14));
  }

  static Shared Prepare(V a, V b, V d, V, V f) {
    return _mm_or_si128(_mm_cmpeq_epi16(a, b), _mm_cmpeq_epi16(d, f));
  }

  static void Line(V x, V d, V e, V f, Shared keep, V* lo, V* hi) {
    // Each side takes X where its own neighbour equals X, unless `keep`:
    // e ^ (x ^ e) there, e elsewhere.
    const V flip = _mm_andnot_si128(keep, _mm_xor_si128(x, e));
    const V l = _mm_xor_si128(e, _mm_and_si128(flip, _mm_cmpeq_epi16(d, x)));
    const V r = _mm_xor_si128(e, _mm_and_si128(flip, _mm_cmpeq_epi16(f, x)));
    *lo = _mm_unpacklo_epi16(l, r);
    *hi = _mm_unpackhi_epi16(l, r);
  }
};

}  // namespace

void ScaleRow2x_SSE2(const Pixel16* nearRow, const Pixel16* centre, const Pixel16* farRow,
                     Pixel16* out, uint32_t width) {
  ScaleRowVector<Vec>(nearRow, centre, farRow, out, width);
}

void ScaleFrame2x_SSE2(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                       uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                       uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec, false>(above, first, below, sourceStep, target, targetPitch, width, count);
}

void ScaleFrame2x_SSE2_Stream(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                              uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                              uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec, true>(above, first, below, sourceStep, target, targetPitch, width, count);
}

void EndStream_SSE2() { _mm_sfence(); }

}  // namespace quorvix
