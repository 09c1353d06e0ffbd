// Scale2x rows thirty-two pixels at a time in the 512-bit AVX-512 registers
// (F and BW): one pair of compares per group gives the mask of pixels whose
// corners may change, the compares under it give the masks that drive the
// blends, and one two-source word permute interleaves each output vector.
// Its streaming walk also streams the two lines of a source row where they
// sit differently on cache lines, by shifting the lower line's output to its
// cache lines.
#include <immintrin.h>

#include "scale_row_simd.h"

namespace quorvix {

namespace {

// Lane indices: the edge vectors e0 e0 e1 .. e30 and e1 .. e31 e31, and the
// interleave of L (lanes 0-31) with R (32-63) into two output vectors.
alignas(64) const uint16_t kLeftEdge[32] = {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                            10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
alignas(64) const uint16_t kRightEdge[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                             12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                             23, 24, 25, 26, 27, 28, 29, 30, 31, 31};
alignas(64) const uint16_t kInterleaveLow[32] = {0,  32, 1,  33, 2,  34, 3,  35, 4,  36, 5,
                                                 37, 6,  38, 7,  39, 8,  40, 9,  41, 10, 42,
                                                 11, 43, 12, 44, 13, 45, 14, 46, 15, 47};
// Lanes k .. k + 31 of this select a vector's worth of the concatenation
// (first, second) of two vectors, starting at lane k of first.
alignas(64) const uint16_t kRamp[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                        13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                        26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                                        39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
                                        52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
alignas(64) const uint16_t kInterleaveHigh[32] = {16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21,
                                                  53, 22, 54, 23, 55, 24, 56, 25, 57, 26, 58,
                                                  27, 59, 28, 60, 29, 61, 30, 62, 31, 63};

struct Vec {
  typedef __m512i V;
  typedef __mmask32 Shared;  // set where a corner may differ from E
  static constexpr uint32_t kLanes = 32;

  static V Load(const Pixel16* p) { return _mm512_loadu_si512(p); }
  static void Store(Pixel16* p, V v) { _mm512_storeu_si512(p, v); }
  static void StoreStream(Pixel16* p, V v) { _mm512_stream_si512(reinterpret_cast<V*>(p), v); }

  static V LeftEdge(V e) { return _mm512_permutexvar_epi16(_mm512_load_si512(kLeftEdge), e); }
  static V RightEdge(V e) { return _mm512_permutexvar_epi16(_mm512_load_si512(kRightEdge), e); }

  static Shared Prepare(V a, V b, V d, V, V f) {
    return _mm512_mask_cmpneq_epi16_mask(_mm512_cmpneq_epi16_mask(a, b), d, f);
  }

  static void Line(V x, V d, V e, V f, Shared open, V* lo, V* hi) {
    // Each side takes X where its own neighbour equals X; the compares into
    // masks drive the blends directly.
    const V l = _mm512_mask_blend_epi16(_mm512_mask_cmpeq_epi16_mask(open, d, x), e, x);
    const V r = _mm512_mask_blend_epi16(_mm512_mask_cmpeq_epi16_mask(open, f, x), e, x);
    *lo = _mm512_permutex2var_epi16(l, _mm512_load_si512(kInterleaveLow), r);
    *hi = _mm512_permutex2var_epi16(l, _mm512_load_si512(kInterleaveHigh), r);
  }
};

// The lower line of the group at pixel i (at either end of the row too).
__attribute__((always_inline)) inline void LowerLine(const Pass& p, uint32_t i, Vec::V* lo, Vec::V* hi) {
  const Centre<Vec> c = CentreAt<Vec, true>(p.centre, i, p.width);
  const Vec::V a = Vec::Load(p.above + i), b = Vec::Load(p.below + i);
  Vec::Line(b, c.d, c.e, c.f, Vec::Prepare(a, b, c.d, c.e, c.f), lo, hi);
}

// Both lines of a source row whose lower line sits `s` pixels (1 to 31)
// further into its cache line than the upper one, as a target pitch that is
// no multiple of 64 bytes leaves them: the groups in [first, end) start where
// the upper line's stores fall on cache lines, and the lower line's output
// is shifted by s lanes (each vector made of the last s pixels of one and
// the first 32 - s of the next, the previous group's last vector carried
// over), so that its stores fall on cache lines too and can be streamed.
// The cache lines at either end of the lower line's span, which the plain
// head and tail share, take plain stores; for them the lower line of the
// group before the span and of the one after it is drawn once more.
__attribute__((always_inline)) inline void PairShifted(const Pass& p, uint32_t first, uint32_t end,
                                                       uint32_t s) {
  constexpr uint32_t n = Vec::kLanes;
  Pixel16* const upper = p.line[0];
  Pixel16* const lower = p.line[1];
  Groups<Vec, 2, false>(p, 0, n, first);
  const Vec::V shift = _mm512_loadu_si512(kRamp + (n - s));
  // One group's two lines; the lower line's second vector shifted, and the
  // first as it is in *lowerLo.
  auto group = [&p, upper, lower, shift, s](ptrdiff_t i, Vec::V* lowerLo, Vec::V* lowerHi) {
    const Centre<Vec> c = CentreAt<Vec, false>(p.centre, i, p.width);
    const Vec::V a = Vec::Load(p.above + i), b = Vec::Load(p.below + i);
    const Vec::Shared open = Vec::Prepare(a, b, c.d, c.e, c.f);
    Vec::V lo, hi;
    Vec::Line(a, c.d, c.e, c.f, open, &lo, &hi);
    Put<Vec, true>(upper + 2 * i, lo, hi);
    Vec::Line(b, c.d, c.e, c.f, open, lowerLo, lowerHi);
    Vec::StoreStream(lower + 2 * i + n - s, _mm512_permutex2var_epi16(*lowerLo, shift, *lowerHi));
  };
  Vec::V lo, hi, carry;
  LowerLine(p, first - n, &lo, &carry);
  group(first, &lo, &hi);
  Vec::Store(lower + 2 * size_t{first} - s, _mm512_permutex2var_epi16(carry, shift, lo));
  carry = hi;
  for (ptrdiff_t i = first + n; i < static_cast<ptrdiff_t>(end); i += n) {
    group(i, &lo, &hi);
    Vec::StoreStream(lower + 2 * i - s, _mm512_permutex2var_epi16(carry, shift, lo));
    carry = hi;
  }
  LowerLine(p, end, &lo, &hi);
  Vec::Store(lower + 2 * size_t{end} - s, _mm512_permutex2var_epi16(carry, shift, lo));
  Groups<Vec, 2, false>(p, end, end + n, p.width);
}

// The streaming walk's lines that sit differently on cache lines: where the
// upper line allows aligned stores, the shifted pair above, over the span
// the shared walk would stream, if the row has one.
struct ShiftedPair {
  static constexpr bool kDraws = true;
  __attribute__((always_inline)) static bool Draw(const Pass& p) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(p.line[0]);
    const uint32_t apart = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.line[1]) - address) & 63;
    uint32_t first, end;
    if (apart == 0 || (address & 3) != 0 ||
        !StreamedSpan<Vec>(static_cast<uint32_t>(address), p.width, &first, &end)) {
      return false;
    }
    PairShifted(p, first, end, apart / 2);
    return true;
  }
};

}  // namespace

void ScaleRow2x_AVX512BW(const Pixel16* nearRow, const Pixel16* centre, const Pixel16* farRow,
                         Pixel16* out, uint32_t width) {
  ScaleRowVector<Vec>(nearRow, centre, farRow, out, width);
}

void ScaleFrame2x_AVX512BW(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                           uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                           uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec, false>(above, first, below, sourceStep, target, targetPitch, width, count);
}

void ScaleFrame2x_AVX512BW_Stream(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                                  uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                                  uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec, true, ShiftedPair>(above, first, below, sourceStep, target, targetPitch, width,
                                           count);
}

void EndStream_AVX512BW() { _mm_sfence(); }

}  // namespace quorvix
