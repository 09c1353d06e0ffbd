// The row walk shared by the SIMD kernels, x86, NEON and WebAssembly alike,
// for 16-bit pixels and (WebAssembly) 32-bit ones. Each of those files
// defines a struct `Vec` with its vector type and a few operations, then
// instantiates the walk for it: ScaleRowVector for its row function (one
// target line) and ScaleFrameVector for its frame function (the rows of a
// frame, two at a time). Everything here has internal linkage, so each file
// gets its own copy compiled for its own instruction set, and no copy built
// with wide instructions can stand in for another file's code. (For the same
// reason the kernel files call no inline function of the standard library:
// the linker could keep their wide-instruction copy.)
//
// Vec provides:
//   V, kLanes                     vector type, pixels per vector
//   V Load(const Pixel*)          unaligned load
//   void Store(Pixel*, V)         unaligned store
//   void StoreStream(Pixel*, V)   non-temporal store, vector-aligned address
//                                 (only for kernels with a streaming walk)
//   V LeftEdge(V e)               e0 e0 e1 ... : e one lane on, e0 repeated
//   V RightEdge(V e)              e1 ... eN eN : e one lane back, eN repeated
//   Shared                        what the two lines of a source row share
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
//
// The frame walk draws two source rows per pass over the row: for each
// group of pixels it loads the row above the two, the two rows themselves
// (each with its left and right neighbours) and the row below, once each,
// and writes the four target lines; each of the two rows is the other's
// neighbour. A frame of an odd number of rows ends with a pass over its last
// row alone. (A Vec may ask for one row per pass: RowsPerPass.)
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

template <typename Pixel>
__attribute__((always_inline)) inline Pixel* ByteOffset(Pixel* p, uintptr_t bytes) {
  return reinterpret_cast<Pixel*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

// What one pass over a row works on, for passes of kLines target lines:
//   1  one line (a row function): `above` is its near row, `below` its far
//      row;
//   2  both lines of the centre row: the upper one with `above` near, the
//      lower one with `below` near;
//   4  the lines of two source rows, `centre` and `next` right below it:
//      `above` is the row above the two and `below` the row below them.
// Pointers that a pass does not use are null.
template <typename Pixel>
struct PassOf {
  const Pixel* above;
  const Pixel* centre;
  const Pixel* next;
  const Pixel* below;
  Pixel* line[4];  // the target lines, top to bottom
  uint32_t width;
};
typedef PassOf<Pixel16> Pass;  // as the AVX-512 kernel's shifted pair takes it
template <typename Vec>
using PassFor = PassOf<typename PixelOf<Vec>::type>;  // the passes Vec works on

// The pass from pixel x on.
template <uint32_t kLines, typename Pixel>
__attribute__((always_inline)) inline PassOf<Pixel> From(const PassOf<Pixel>& p, uint32_t x) {
  PassOf<Pixel> from = p;
  from.above += x;
  from.centre += x;
  if (kLines == 4) from.next += x;
  from.below += x;
  for (uint32_t k = 0; k < kLines; ++k) from.line[k] += 2 * size_t{x};
  return from;
}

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
__attribute__((always_inline)) inline void Put(typename PixelOf<Vec>::type* out, typename Vec::V lo,
                                               typename Vec::V hi) {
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

// A source row's pixels e at i and their left and right neighbours d and f.
// Where kEdge, the group may lie at either end of the row: the first group
// builds its left neighbours in register, the one flush with the row's end
// its right neighbours, so no load leaves [0, width).
template <typename Vec>
struct Centre {
  typename Vec::V d, e, f;
};

template <typename Vec, bool kEdge>
__attribute__((always_inline)) inline Centre<Vec> Around(const typename PixelOf<Vec>::type* row, ptrdiff_t i,
                                                         uint32_t width, typename Vec::V e) {
  Centre<Vec> c;
  c.e = e;
  if (kEdge) {
    c.d = i == 0 ? Vec::LeftEdge(e) : Vec::Load(row + i - 1);
    c.f = i + Vec::kLanes == width ? Vec::RightEdge(e) : Vec::Load(row + i + 1);
  } else {
    c.d = Vec::Load(row + i - 1);
    c.f = Vec::Load(row + i + 1);
  }
  return c;
}

template <typename Vec, bool kEdge>
__attribute__((always_inline)) inline Centre<Vec> CentreAt(const typename PixelOf<Vec>::type* row,
                                                           ptrdiff_t i, uint32_t width) {
  return Around<Vec, kEdge>(row, i, width, Vec::Load(row + i));
}

// The group at i of the target lines of source row c: the upper line, whose
// near row is x, and where kBoth the lower one, whose near row is y.
template <typename Vec, bool kBoth, bool kStream>
__attribute__((always_inline)) inline void DrawRow(typename PixelOf<Vec>::type* upper,
                                                   typename PixelOf<Vec>::type* lower, ptrdiff_t i,
                                                   typename Vec::V x, typename Vec::V y,
                                                   const Centre<Vec>& c) {
  const typename Vec::Shared shared = Vec::Prepare(x, y, c.d, c.e, c.f);
  typename Vec::V lo, hi;
  Vec::Line(x, c.d, c.e, c.f, shared, &lo, &hi);
  Put<Vec, kStream>(upper + 2 * i, lo, hi);
  if (kBoth) {
    Vec::Line(y, c.d, c.e, c.f, shared, &lo, &hi);
    Put<Vec, kStream>(lower + 2 * i, lo, hi);
  }
}

// The group of source pixels [i, i + kLanes) of a pass.
template <typename Vec, uint32_t kLines, bool kStream, bool kEdge>
__attribute__((always_inline)) inline void Group(const PassFor<Vec>& p, ptrdiff_t i) {
  const Centre<Vec> c = CentreAt<Vec, kEdge>(p.centre, i, p.width);
  const typename Vec::V above = Vec::Load(p.above + i);
  if constexpr (kLines == 4) {
    // The second row's neighbours are loaded after the first row's lines
    // are stored (the loads may not pass stores that might alias them), so
    // that only the two rows' own pixels stay in registers in between.
    const typename Vec::V next = Vec::Load(p.next + i);
    DrawRow<Vec, true, kStream>(p.line[0], p.line[1], i, above, next, c);
    DrawRow<Vec, true, kStream>(p.line[2], p.line[3], i, c.e, Vec::Load(p.below + i),
                                Around<Vec, kEdge>(p.next, i, p.width, next));
  } else {
    DrawRow<Vec, kLines == 2, kStream>(p.line[0], p.line[1], i, above, Vec::Load(p.below + i), c);
  }
}

// Pixels [begin, end) of the row (at least one group): a group at begin, then
// groups every kLanes pixels from `next` (begin < next <= begin + kLanes), and
// one flush with `end`, overlapping its predecessor where the span is not a
// whole number of groups. So there is no scalar tail.
// (All of it always inlined, so that each kernel function holds its own
// loops, as bench/loop_count.py reads them, and no function that a kernel's
// instructions are in goes without the kernel's name.)
template <typename Vec, uint32_t kLines, bool kStream>
__attribute__((always_inline)) inline void Groups(const PassFor<Vec>& p, uint32_t begin, uint32_t next,
                                                  uint32_t end) {
  constexpr uint32_t n = Vec::kLanes;
  Group<Vec, kLines, kStream, true>(p, begin);
  if (next < end - n) {
    // The groups in between, at next, next + n, ... before `stop`: counted
    // from below up to zero, from pointers at `stop`, so that the loop keeps
    // no end in a register (the 32-bit build has few).
    const uint32_t stop = next + (end - 1 - next) / n * n;
    const PassFor<Vec> m = From<kLines>(p, stop);
    for (ptrdiff_t i = -static_cast<ptrdiff_t>(stop - next); i != 0; i += n) {
      Group<Vec, kLines, kStream, false>(m, i);
    }
  }
  if (end - n > begin) Group<Vec, kLines, kStream, true>(p, end - n);
}

// The span [first, end) of a row whose target starts at byte `address`
// (a multiple of 4) that a streaming walk writes with aligned stores: from
// the first pixel whose target starts a cache line, a whole number of steps
// (a cache line or a group, whichever is larger). It leaves at least one
// group before it and one after it, for plain stores; but where kToTheEnds,
// it starts at the row's first pixel when that pixel's target starts a cache
// line, and ends at the row's end when a whole number of steps reaches it.
// False where the row has no room for one step.
template <typename Vec, bool kToTheEnds = false>
__attribute__((always_inline)) inline bool StreamedSpan(uint32_t address, uint32_t width, uint32_t* first,
                                                        uint32_t* end) {
  constexpr uint32_t n = Vec::kLanes;
  constexpr uint32_t kLinePixels = 16;  // a 64-byte cache line of target
  constexpr uint32_t step = n > kLinePixels ? n : kLinePixels;
  // The first pixel whose target starts a cache line, and the first from n on.
  const uint32_t line = (0u - (address >> 2)) & (kLinePixels - 1);
  *first = kToTheEnds && line == 0 ? 0 : n + ((line - n) & (kLinePixels - 1));
  if (*first + step > width) return false;
  if (kToTheEnds && (width - *first) % step == 0) {
    *end = width;
    return true;
  }
  if (*first + step + n > width) return false;
  *end = *first + (width - n - *first) / step * step;
  return true;
}

// A pass of a row narrower than one group, by the plain rule.
template <uint32_t kLines, typename Pixel>
__attribute__((always_inline)) inline void PassByRule(const PassOf<Pixel>& p) {
  if (kLines == 1) {
    ScaleRow2x_Reference(p.above, p.centre, p.below, p.line[0], p.width);
    return;
  }
  // The centre row's other neighbour: the row below it in the pass.
  const Pixel* after = kLines == 4 ? p.next : p.below;
  ScaleRow2x_Reference(p.above, p.centre, after, p.line[0], p.width);
  ScaleRow2x_Reference(after, p.centre, p.above, p.line[1], p.width);
  if (kLines == 4) {
    ScaleRow2x_Reference(p.centre, p.next, p.below, p.line[2], p.width);
    ScaleRow2x_Reference(p.below, p.next, p.centre, p.line[3], p.width);
  }
}

// One pass over a row: its target lines, all of them. Rows narrower than one
// group take the plain rule.
//
// Plain stores: the groups after the first start where their stores to the
// first line fall on a vector boundary (when its address is a multiple of
// two pixels, else no group store can be aligned), so those stores never
// straddle two cache lines.
//
// Streaming: the lines are written with aligned non-temporal stores, whole
// cache lines of them, and whatever part of a cache line they start or end
// in with plain stores, so that no cache line receives both kinds (which
// costs a round trip to memory). Lines that start and end on cache lines are
// streamed whole: plain stores at their ends, which miss the caches, hold up
// the source's loads. Lines that sit differently on cache lines (a target pitch that is
// no multiple of 64 bytes) are written with plain stores here; the AVX-512
// kernel streams such lines with its own shifted pair, which shifts the
// lower line's output onto its cache lines. The measurements behind these
// choices: docs/benchmarks.md.
template <typename Vec, uint32_t kLines, bool kStream>
__attribute__((always_inline)) inline void DrawPass(const PassFor<Vec>& p) {
  constexpr uint32_t n = Vec::kLanes;
  if (p.width < n) {
    PassByRule<kLines>(p);
    return;
  }
  // Pixel i's two target pixels start at byte address + kPairBytes * i.
  constexpr uint32_t kPairBytes = 2 * sizeof(*p.line[0]);
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.line[0]));
  const bool pairAligned = (address & (kPairBytes - 1)) == 0;
  if constexpr (kStream) {
    static_assert(kPairBytes == 4, "streaming walks are for 16-bit pixels");
    bool linesAlike = true;
    for (uint32_t k = 1; k < kLines; ++k) {
      linesAlike &= ((reinterpret_cast<uintptr_t>(p.line[k]) - reinterpret_cast<uintptr_t>(p.line[0])) & 63) == 0;
    }
    uint32_t first, end;
    if (pairAligned && linesAlike && StreamedSpan<Vec, true>(address, p.width, &first, &end)) {
      if (first > 0) Groups<Vec, kLines, false>(p, 0, n, first);
      Groups<Vec, kLines, true>(p, first, first + n, end);
      if (end < p.width) Groups<Vec, kLines, false>(p, end, end + n, p.width);
      return;
    }
  }
  // Group i's stores are vector-aligned when kPairBytes * i = -address
  // (mod a vector's size, n pixels: n * kPairBytes / 2 bytes).
  const uint32_t next = pairAligned ? n - ((address / kPairBytes) & (n / 2 - 1)) : n;
  Groups<Vec, kLines, false>(p, 0, next, p.width);
}

// The row function: one target line, as ScaleRow2xFn describes it.
template <typename Vec, typename Pixel = typename PixelOf<Vec>::type>
__attribute__((always_inline)) inline void ScaleRowVector(const Pixel* nearRow, const Pixel* centre,
                                                          const Pixel* farRow, Pixel* out, uint32_t width) {
  DrawPass<Vec, 1, false>({nearRow, centre, nullptr, farRow, {out, nullptr, nullptr, nullptr}, width});
}

// How a streaming walk writes the two lines of a source row that sit
// differently on cache lines: by default it does not stream them (a
// kernel's own Draw, given a pass of two lines, draws them or returns false).
struct PlainWhereLinesDiffer {
  static constexpr bool kDraws = false;
  template <typename P>
  static bool Draw(const P&) {
    return false;
  }
};

// Source rows per pass of the frame walk: Vec::kRowsPerPass where Vec names
// it, else two. A Vec names one where its pass over two rows compiles to
// more instructions per pixel than two passes over one (bench/loop_count.py
// counts them): where the pass's eight row and line pointers do not fit in
// the registers (32-bit x86), or the compiler moves vectors between
// registers for the paired stores of four lines (NEON).
//
// The kernels that name one take it from here, where the walk's floor
// (bench/walk_floor.cpp) takes the same: SSE2 and AVX2 go two rows per pass
// in x86-64 only, 32-bit x86 having too few registers; NEON goes one.
constexpr uint32_t kRowsPerPassSSE2 = sizeof(void*) == 8 ? 2 : 1;
constexpr uint32_t kRowsPerPassAVX2 = sizeof(void*) == 8 ? 2 : 1;
constexpr uint32_t kRowsPerPassNEON = 1;

template <typename Vec, typename = void>
struct RowsPerPass {
  static constexpr uint32_t value = 2;
};
template <typename Vec>
struct RowsPerPass<Vec, decltype(void(Vec::kRowsPerPass))> {
  static constexpr uint32_t value = Vec::kRowsPerPass;
};

// The frame function: `count` source rows as ScaleFrame2xFn describes them,
// two per pass (RowsPerPass), and a last odd row in a pass of its own. Where
// the lines sit differently on cache lines, a streaming walk whose kernel
// streams such lines (Shifted) goes one row per pass, for Shifted::Draw to
// draw.
template <typename Vec, bool kStream, typename Shifted = PlainWhereLinesDiffer,
          typename Pixel = typename PixelOf<Vec>::type>
__attribute__((always_inline)) inline void ScaleFrameVector(const Pixel* above, const Pixel* first,
                                                            const Pixel* below, uintptr_t sourceStep,
                                                            Pixel* target, uintptr_t targetPitch,
                                                            uint32_t width, uint32_t count) {
  PassOf<Pixel> p = {above, first, nullptr, nullptr, {target, nullptr, nullptr, nullptr}, width};
  constexpr bool kOneRow = RowsPerPass<Vec>::value == 1;
  if (kOneRow || (kStream && Shifted::kDraws && (targetPitch & 63) != 0)) {
    for (uint32_t y = 0; y < count; ++y) {
      p.below = y + 1 < count ? ByteOffset(p.centre, sourceStep) : below;
      p.line[1] = ByteOffset(p.line[0], targetPitch);
      __asm__("" : "+r"(p.line[1]));  // as below
      if (!Shifted::Draw(p)) DrawPass<Vec, 2, kStream>(p);
      p.above = p.centre;
      p.centre = p.below;
      p.line[0] = ByteOffset(p.line[1], targetPitch);
    }
    return;
  }
  // Rows y - 1 and y.
  for (uint32_t y = 1; y < count; y += 2) {
    p.next = ByteOffset(p.centre, sourceStep);
    p.below = y + 1 < count ? ByteOffset(p.next, sourceStep) : below;
    for (uint32_t k = 1; k < 4; ++k) {
      p.line[k] = ByteOffset(p.line[k - 1], targetPitch);
      // Hidden from the optimiser: knowing the lines a pitch apart, GCC
      // addresses three of them off the first, with an add per store, where
      // each can be a base register of its own.
      __asm__("" : "+r"(p.line[k]));
    }
    DrawPass<Vec, 4, kStream>(p);
    p.above = p.next;
    p.centre = p.below;
    p.line[0] = ByteOffset(p.line[3], targetPitch);
  }
  if (count % 2 != 0) {
    p.below = below;
    p.line[1] = ByteOffset(p.line[0], targetPitch);
    DrawPass<Vec, 2, kStream>(p);
  }
}

}  // namespace
}  // namespace quorvix

#endif  // QUORVIX_SCALE_ROW_SIMD_H
