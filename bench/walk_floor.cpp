// The walk's floor: the frame walk that the SIMD kernels share
// (scale_row_simd.h) with a Vec that applies no rule, so that it makes a
// kernel walk's loads and stores and nothing else: each line stores the near
// row's pixels and the left neighbours, and the rest of what was loaded is
// only kept alive. (Lines that sit differently on cache lines take plain
// stores here, as in every kernel's streaming walk but the AVX-512 one.)
// Compiled once per SIMD kernel with that kernel's options (CMakeLists.txt),
// so its vectors are as wide as the kernel's, and added to bench::walkFloors
// under the kernel's name, QUORVIX_FLOOR_KERNEL.
//
// As in the kernels' files, nothing here calls an inline function of the
// standard library: the linker could keep this file's wide-instruction copy.
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "scale_row_simd.h"
#include "walk_floor.h"

namespace {

// The kernel's vector size and, where its Vec names one, its source rows
// per pass (scale_row_simd.h's RowsPerPass).
#if defined(__AVX512BW__)
constexpr uint32_t kVectorBytes = 64;
#elif defined(__AVX2__)
constexpr uint32_t kVectorBytes = 32;
#define QUORVIX_FLOOR_ROWS_PER_PASS quorvix::kRowsPerPassAVX2
#elif defined(__SSE2__)
constexpr uint32_t kVectorBytes = 16;
#define QUORVIX_FLOOR_ROWS_PER_PASS quorvix::kRowsPerPassSSE2
#elif defined(__ARM_NEON)
constexpr uint32_t kVectorBytes = 16;
#define QUORVIX_FLOOR_ROWS_PER_PASS quorvix::kRowsPerPassNEON
#else
#error "the walk's floor needs 128-bit vectors or wider"
#endif

struct Vec {
  typedef Pixel16 V __attribute__((vector_size(kVectorBytes)));
  struct Shared {};
  static constexpr uint32_t kLanes = kVectorBytes / 2;
#if defined(QUORVIX_FLOOR_ROWS_PER_PASS)
  static constexpr uint32_t kRowsPerPass = QUORVIX_FLOOR_ROWS_PER_PASS;
#endif

  static V Load(const Pixel16* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(Pixel16* p, V v) { __builtin_memcpy(p, &v, sizeof v); }
#if defined(__AVX512BW__)
  static void StoreStream(Pixel16* p, V v) { _mm512_stream_si512(reinterpret_cast<__m512i*>(p), __m512i(v)); }
#elif defined(__AVX2__)
  static void StoreStream(Pixel16* p, V v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), __m256i(v)); }
#elif defined(__SSE2__)
  static void StoreStream(Pixel16* p, V v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), __m128i(v)); }
#endif

  static V LeftEdge(V e) { return e; }
  static V RightEdge(V e) { return e; }

  // A vector the compiler must have in a register: loaded, then unused.
  static void Keep(V v) {
#if defined(__SSE2__)
    __asm__("" : : "x"(v));
#else
    __asm__("" : : "w"(v));
#endif
  }
  static Shared Prepare(V, V, V, V e, V f) {
    Keep(e);
    Keep(f);
    return {};
  }
  static void Line(V x, V d, V, V, Shared, V* lo, V* hi) {
    *lo = x;
    *hi = d;
  }
};

template <bool kStream>
void Walk(const Pixel16* above, const Pixel16* first, const Pixel16* below, uintptr_t sourceStep,
          Pixel16* target, uintptr_t targetPitch, uint32_t width, uint32_t count) {
  quorvix::ScaleFrameVector<Vec, kStream>(above, first, below, sourceStep, target, targetPitch, width,
                                          count);
}

#if defined(__SSE2__)
bench::WalkFloor floor = {QUORVIX_FLOOR_KERNEL, Walk<false>, Walk<true>, nullptr};
#else
bench::WalkFloor floor = {QUORVIX_FLOOR_KERNEL, Walk<false>, nullptr, nullptr};
#endif
[[maybe_unused]] const bool added = (floor.next = bench::walkFloors, bench::walkFloors = &floor, true);

}  // namespace
