// Scale2x rows four pixels at a time in the 64-bit MMX registers.
//
// Each group of four source pixels costs five loads, compares, and / and-not
// / xor blends and interleaving stores, with no branch per pixel; the frame
// function draws both lines of a source row sharing the loads and the test
// of where corners may change, two source rows per pass. The walk is the
// one the wider kernels share. The caller empties the MMX state once per
// frame.
#include <mmintrin.h>

#include "scale_row_simd.h"

namespace quorvix {

namespace {

// MMX loads and stores have no alignment requirement.
typedef __m64 UnalignedM64 __attribute__((aligned(1)));

struct Vec {
  typedef __m64 V;
  typedef __m64 Shared;  // all ones where all four corners are E
  static constexpr uint32_t kLanes = 4;

  static V Load(const Pixel16* p) { return *reinterpret_cast<const UnalignedM64*>(p); }
#if defined(__i386__)
  // Stored from the MMX register itself: left to itself the 32-bit
  // compiler may spill the vector and store it in two 32-bit halves.
  static void Store(Pixel16* p, V v) {
    __asm__("movq %1, %0" : "=m"(*reinterpret_cast<UnalignedM64*>(p)) : "y"(v));
  }
#else
  // (The 64-bit compiler keeps these vectors in SSE registers.)
  static void Store(Pixel16* p, V v) { *reinterpret_cast<UnalignedM64*>(p) = v; }
#endif

  static V LeftEdge(V e) {  // e0 e0 e1 e2
    return _mm_or_si64(_mm_slli_si64(e, 16), _mm_srli_si64(_mm_slli_si64(e, 48), 48));
  }
  static V RightEdge(V e) {  // e1 e2 e3 e3
    return _mm_or_si64(_mm_srli_si64(e, 16), _mm_slli_si64(_mm_srli_si64(e, 48), 48));
  }

  static Shared Prepare(V a, V b, V d, V, V f) {
    return _mm_or_si64(_mm_cmpeq_pi16(a, b), _mm_cmpeq_pi16(d, f));
  }

  static void Line(V x, V d, V e, V f, Shared keep, V* lo, V* hi) {
    // Each side takes X where its own neighbour equals X, unless `keep`:
    // e ^ (x ^ e) there, e elsewhere.
    const V flip = _mm_andnot_si64(keep, _mm_xor_si64(x, e));
    const V l = _mm_xor_si64(e, _mm_and_si64(flip, _mm_cmpeq_pi16(d, x)));
    const V r = _mm_xor_si64(e, _mm_and_si64(flip, _mm_cmpeq_pi16(f, x)));
    *lo = _mm_unpacklo_pi16(l, r);
    *hi = _mm_unpackhi_pi16(l, r);
  }
};

}  // namespace

void ScaleRow2x_MMX(const Pixel16* nearRow, const Pixel16* centre, const Pixel16* farRow,
                    Pixel16* out, uint32_t width) {
  ScaleRowVector<Vec>(nearRow, centre, farRow, out, width);
}

void ScaleFrame2x_MMX(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                      uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                      uint32_t width, uint32_t count) {
  ScaleFrameVector<Vec, false>(above, first, below, sourceStep, target, targetPitch, width, count);
}

void EndFrame_MMX() { _mm_empty(); }

}  // namespace quorvix
