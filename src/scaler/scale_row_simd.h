// The row walk shared by the SIMD kernels, x86, NEON and WebAssembly alike,
// for 16-bit pixels and (WebAssembly) 32-bit ones. Each of those
// files defines a struct `Vec` with its vector type and a few operations,
// then instantiates ScaleRowVector for it. Everything here has internal
// linkage, so each file gets its own copy compiled for its own instruction
// set, and no copy built with wide instructions can stand in for another
// file's code. (For the same reason the kernel files call no inline function
// of the standard library: the linker could keep their wide-instruction copy.)
//
// Vec provides:
//   V, kLanes                     vector type, pixels per vector
//   V Load(const Pixel*)          unaligned load
//   void Store(Pixel*, V)         unaligned store
//   void StoreStream(Pixel*, V)   non-temporal store, vector-aligned address
//                                 (only for kernels with a streaming pair)
//   V LeftEdge(V e)               e0 e0 e1 ... : e one lane on, e0 repeated
//   V RightEdge(V e)              e1 ... eN eN : e one lane back, eN repeated
//   Shared                        what the two lines of a pair share
//   Shared Prepare(a, b, d, e, f) from the rows either side (a, b: the order
//                                 does not matter) and the centre row
//   void Line(x, d, e, f, shared, V* lo, V* hi)
//                                 the rule for the target line whose near
//                                 row is x, its left and right pixels
//                                 interleaved into two vectors
// and optionally
//   Pixel                         the pixel type (Pixel16 where not given)
//   void StoreLine(Pixel*, V l, V r)
//                                 stores l and r interleaved (l0 r0 l1 r1 ..),
//                                 as NEON's vst2 does in one instruction; Line
//                                 then gives the left and right pixels as
//                                 they are, and the walk stores with this
//
// The rule, restated so that one test serves all four corners of a pixel:
// a corner can differ from E only where the rows either side differ and so
// do the neighbours left and right, (a != b) and (d != f). There the corner
// on the near row x's side and d's side takes x exactly when d = x, since
// then f != x and the far row != x follow. So Prepare computes that one
// condition per group, and each corner needs one compare with its side
// neighbour under it (d = x for the left pixel, f = x for the right one).
#ifndef QUORVIX_SCALE_ROW_SIMD_H
#define QUORVIX_SCALE_ROW_SIMD_H

#include "scaler.h"

namespace quorvix {
namespace {

// Vec's pixel type: Vec::Pixel where it names one (the WebAssembly kernel's
// 32-bit Vec does), else Pixel16.
template <typename Vec, typename = void>
struct PixelOf {
  typedef Pixel16 type;
};
template <typename Vec>
struct PixelOf<Vec, decltype(void(typename Vec::Pixel()))> {
  typedef typename Vec::Pixel type;
};

// What one call works on. A single line takes `a` as its near row and `b` as
// its far row and writes `upper`; a pair also writes `lower`, for which `b`
// is near and `a` far. The pair shares the loads of the three source rows
// and the compare of a with b between its two lines.
template <typename Pixel>
struct RowsOf {
  const Pixel* a;
  const Pixel* centre;
  const Pixel* b;
  Pixel* upper;
  Pixel* lower;
  uint32_t width;
};
typedef RowsOf<Pixel16> Rows;  // as the AVX-512 kernel's own walk takes them
template <typename Vec>
using RowsFor = RowsOf<typename PixelOf<Vec>::type>;  // the rows Vec works on

// Whether Vec has StoreLine.
template <typename Vec, typename = void>
struct HasStoreLine {
  static constexpr bool value = false;
};
template <typename Vec>
struct HasStoreLine<Vec, decltype(Vec::StoreLine(nullptr, typename Vec::V(), typename Vec::V()))> {
  static constexpr bool value = true;
};

template <typename Vec, bool kStream>
inline void Put(typename PixelOf<Vec>::type* out, typename Vec::V lo, typename Vec::V hi) {
  if constexpr (HasStoreLine<Vec>::value) {
    static_assert(!kStream, "StoreLine has no streaming form");
    Vec::StoreLine(out, lo, hi);
  } else if constexpr (kStream) {
    Vec::StoreStream(out, lo);
    Vec::StoreStream(out + Vec::kLanes, hi);
  } else {
    Vec::Store(out, lo);
    Vec::Store(out + Vec::kLanes, hi);
  }
}

// The group of source pixels [i, i + kLanes), given its left neighbours d,
// the pixels e and its right neighbours f.
template <typename Vec, bool kPair, bool kStream>
inline void Group(const RowsFor<Vec>& r, ptrdiff_t i, typename Vec::V d, typename Vec::V e,
                  typename Vec::V f) {
  const typename Vec::V a = Vec::Load(r.a + i);
  const typename Vec::V b = Vec::Load(r.b + i);
  const typename Vec::Shared shared = Vec::Prepare(a, b, d, e, f);
  typename Vec::V lo, hi;
  Vec::Line(a, d, e, f, shared, &lo, &hi);
  Put<Vec, kStream>(r.upper + 2 * i, lo, hi);
  if (kPair) {
    Vec::Line(b, d, e, f, shared, &lo, &hi);
    Put<Vec, kStream>(r.lower + 2 * i, lo, hi);
  }
}

// The centre row's pixels at i and their left and right neighbours, at
// either end of the row too: the first group builds its left neighbours in
// register, the one flush with the row's end its right neighbours, so no
// load leaves [0, width). EdgeGroup draws the group at pixel i from them.
template <typename Vec>
__attribute__((always_inline)) inline void EdgeNeighbours(const RowsFor<Vec>& r, uint32_t i, typename Vec::V* d,
                                                          typename Vec::V* e, typename Vec::V* f) {
  *e = Vec::Load(r.centre + i);
  *d = i == 0 ? Vec::LeftEdge(*e) : Vec::Load(r.centre + i - 1);
  *f = i + Vec::kLanes == r.width ? Vec::RightEdge(*e) : Vec::Load(r.centre + i + 1);
}

template <typename Vec, bool kPair, bool kStream>
inline void EdgeGroup(const RowsFor<Vec>& r, uint32_t i) {
  typename Vec::V d, e, f;
  EdgeNeighbours<Vec>(r, i, &d, &e, &f);
  Group<Vec, kPair, kStream>(r, i, d, e, f);
}

// Pixels [begin, end) of the row (at least one group): a group at begin, then
// groups every kLanes pixels from `next` (begin < next <= begin + kLanes), and
// one flush with `end`, overlapping its predecessor where the span is not a
// whole number of groups. So there is no scalar tail.
// (Always inlined, so that each kernel function holds its own loop, as
// bench/loop_count.py reads it.)
template <typename Vec, bool kPair, bool kStream>
__attribute__((always_inline)) inline void Groups(const RowsFor<Vec>& r, uint32_t begin, uint32_t next,
                                                  uint32_t end) {
  constexpr uint32_t n = Vec::kLanes;
  EdgeGroup<Vec, kPair, kStream>(r, begin);
  if (next < end - n) {
    // The groups in between, at next, next + n, ... before `stop`: counted
    // from below up to zero, from pointers at `stop`, so that the loop keeps
    // no end in a register (the 32-bit build has few).
    const uint32_t stop = next + (end - 1 - next) / n * n;
    const RowsFor<Vec> m = {r.a + stop, r.centre + stop, r.b + stop, r.upper + 2 * size_t{stop},
                    kPair ? r.lower + 2 * size_t{stop} : nullptr, r.width};
    for (ptrdiff_t i = -static_cast<ptrdiff_t>(stop - next); i != 0; i += n) {
      Group<Vec, kPair, kStream>(m, i, Vec::Load(m.centre + i - 1), Vec::Load(m.centre + i),
                                 Vec::Load(m.centre + i + 1));
    }
  }
  if (end - n > begin) EdgeGroup<Vec, kPair, kStream>(r, end - n);
}

// The span [first, end) of a row whose target starts at byte `address`
// (a multiple of 4) that a streaming pair writes with aligned stores: from
// the first pixel at or after n whose target starts a cache line, a whole
// number of steps (a cache line or a group, whichever is larger), leaving at
// least one group after it. False where the row has no room for one step.
template <typename Vec>
__attribute__((always_inline)) inline bool StreamedSpan(uint32_t address, uint32_t width, uint32_t* first,
                                                        uint32_t* end) {
  constexpr uint32_t n = Vec::kLanes;
  constexpr uint32_t kLinePixels = 16;  // a 64-byte cache line of target
  constexpr uint32_t step = n > kLinePixels ? n : kLinePixels;
  *first = n + ((0u - (address >> 2) - n) & (kLinePixels - 1));
  if (*first + step + n > width) return false;
  *end = *first + (width - n - *first) / step * step;
  return true;
}

// A whole row, or both lines of a pair. Rows narrower than one group take
// the plain rule.
//
// Plain stores: the groups after the first start where their stores to the
// upper line fall on a vector boundary (when its address is a multiple of
// two pixels, else no group store can be aligned), so those stores never
// straddle two cache lines.
//
// Streaming: the middle of the line, whole cache lines of it, is written
// with aligned non-temporal stores and the two ends with plain stores, so
// that no cache line receives both kinds (which costs a round trip to
// memory). A pair whose two lines sit differently on cache lines (a target
// pitch that is no multiple of 64 bytes) is written with plain stores here;
// the AVX-512 kernel streams such pairs with its own walk, which shifts the
// lower line's output onto its cache lines. The measurements behind these
// choices: docs/benchmarks.md.
template <typename Vec, bool kPair, bool kStream>
inline void ScaleRowVector(const RowsFor<Vec>& r) {
  constexpr uint32_t n = Vec::kLanes;
  if (r.width < n) {
    ScaleRow2x_Reference(r.a, r.centre, r.b, r.upper, r.width);
    if (kPair) ScaleRow2x_Reference(r.b, r.centre, r.a, r.lower, r.width);
    return;
  }
  // Pixel i's two target pixels start at byte address + kPairBytes * i.
  constexpr uint32_t kPairBytes = 2 * sizeof(*r.upper);
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r.upper));
  const bool pairAligned = (address & (kPairBytes - 1)) == 0;
  if constexpr (kStream) {
    static_assert(kPairBytes == 4, "streaming pairs are for 16-bit pixels");
    const bool linesAlike =
        !kPair || ((reinterpret_cast<uintptr_t>(r.lower) - reinterpret_cast<uintptr_t>(r.upper)) & 63) == 0;
    uint32_t first, end;
    if (pairAligned && linesAlike && StreamedSpan<Vec>(address, r.width, &first, &end)) {
      Groups<Vec, kPair, false>(r, 0, n, first);
      Groups<Vec, kPair, true>(r, first, first + n, end);
      Groups<Vec, kPair, false>(r, end, end + n, r.width);
      return;
    }
  }
  // Group i's stores are vector-aligned when kPairBytes * i = -address
  // (mod a vector's size, n pixels: n * kPairBytes / 2 bytes).
  const uint32_t next = pairAligned ? n - ((address / kPairBytes) & (n / 2 - 1)) : n;
  Groups<Vec, kPair, false>(r, 0, next, r.width);
}

}  // namespace
}  // namespace quorvix

#endif  // QUORVIX_SCALE_ROW_SIMD_H
