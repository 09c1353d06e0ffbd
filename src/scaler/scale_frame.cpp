// The frame walk: per source row one pair call (or two row calls for kernels
// without one), with the edge rows standing in for the missing neighbours
// above the top and below the bottom.
#include "scaler.h"

namespace quorvix {

namespace {

template <typename Pixel>
Pixel* Advance(Pixel* row, uintptr_t bytes) {
  return reinterpret_cast<Pixel*>(reinterpret_cast<uintptr_t>(row) + bytes);
}

}  // namespace

// The walk, written once for either pixel type: draws `height` source rows
// from `source` on, `sourceStep` bytes apart, into the target lines from
// `target` on, by `pair` or, where that is null, by two calls of `row`.
// `top` is the row above the first; `bottom` the row below the last, or
// null where the last row stands in for it. A macro rather than a template
// for the reason given in scale_row_reference.cpp: the 16-bit frame walk
// keeps the code it has always had.
#define QUORVIX_WALK_ROWS(Pixel, row, pair, top, source, bottom, sourceStep, target, targetPitch, \
                          width, height)                                                         \
  do {                                                                                           \
    const Pixel* above = top;                                                                    \
    const Pixel* centre = source;                                                                \
    Pixel* line = target;                                                                        \
    for (uint32_t y = 0; y < height; ++y) {                                                      \
      const Pixel* below = y + 1 < height ? Advance(centre, sourceStep)                          \
                           : bottom != nullptr ? bottom : centre;                                \
      Pixel* lower = Advance(line, targetPitch);                                                 \
      if (pair != nullptr) {                                                                     \
        pair(above, centre, below, line, lower, width);                                          \
      } else {                                                                                   \
        row(above, centre, below, line, width);                                                  \
        row(below, centre, above, lower, width);                                                 \
      }                                                                                          \
      above = centre;                                                                            \
      centre = below;                                                                            \
      line = Advance(line, uintptr_t{targetPitch} * 2);                                          \
    }                                                                                            \
  } while (false)

void ScaleFrame2x(const RowKernel& kernel, const Pixel16* source,
                  uint32_t sourcePitch, Pixel16* target, uint32_t targetPitch,
                  uint32_t width, uint32_t height) {
  // Rows step by whole pixels; an odd pitch is rounded down.
  const uintptr_t sourceStep = sourcePitch & ~uintptr_t{1};
  // Large targets bypass the caches: their lines are not read back before
  // the frame ends, and the source rows stay cached for their next uses.
  const bool stream = kernel.pairStream != nullptr &&
                      uint64_t{width} * height * 8 >= kStreamingTargetBytes;
  const ScaleRowPair2xFn pair = stream ? kernel.pairStream : kernel.pair;
  const ScaleRow2xFn row = kernel.row;
  QUORVIX_WALK_ROWS(Pixel16, row, pair, source, source, nullptr, sourceStep, target,
                    targetPitch, width, height);
  if (stream) kernel.endStream();
  if (kernel.endFrame != nullptr) kernel.endFrame();
}

#ifdef QUORVIX_WEB
namespace {

// Source rows [first, first + count) of a frame of `frameHeight` rows, with
// the neighbours that the whole frame's walk gives them.
template <typename Kernel, typename Pixel>
void Band(const Kernel& kernel, const Pixel* frame, uint32_t sourcePitch, Pixel* target,
          uint32_t targetPitch, uint32_t width, uint32_t frameHeight, uint32_t first,
          uint32_t count) {
  // Rows step by whole pixels; the pitch is rounded down.
  const uintptr_t sourceStep = sourcePitch & ~uintptr_t{sizeof(Pixel) - 1};
  const Pixel* source = Advance(frame, sourceStep * first);
  const Pixel* top = first > 0 ? Advance(source, 0 - sourceStep) : source;
  const Pixel* bottom = first + count < frameHeight ? Advance(source, sourceStep * count) : nullptr;
  QUORVIX_WALK_ROWS(Pixel, kernel.row, kernel.pair, top, source, bottom, sourceStep, target,
                    targetPitch, width, count);
}

}  // namespace

void ScaleBand2x(const RowKernel& kernel, const Pixel16* frame, uint32_t sourcePitch,
                 Pixel16* target, uint32_t targetPitch, uint32_t width, uint32_t frameHeight,
                 uint32_t first, uint32_t count) {
  Band(kernel, frame, sourcePitch, target, targetPitch, width, frameHeight, first, count);
}

void ScaleBand2x(const RowKernel32& kernel, const Pixel32* frame, uint32_t sourcePitch,
                 Pixel32* target, uint32_t targetPitch, uint32_t width, uint32_t frameHeight,
                 uint32_t first, uint32_t count) {
  Band(kernel, frame, sourcePitch, target, targetPitch, width, frameHeight, first, count);
}
#endif

#undef QUORVIX_WALK_ROWS

}  // namespace quorvix
