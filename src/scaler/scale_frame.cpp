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

// The walk over `height` rows, for either pixel type: from `source` and
// `target`, source rows `sourceStep` bytes apart, with `top` as the first
// row's upper neighbour and `bottom` as the last row's lower one, each row
// drawn by `pair` or, where that is null, by two calls of `row`. (A macro for
// the reason given in scale_row_reference.cpp.)
#define QUORVIX_WALK_ROWS(Pixel, top, bottom)                                  \
  const Pixel* above = top;                                                    \
  const Pixel* centre = source;                                                \
  Pixel* line = target;                                                        \
  for (uint32_t y = 0; y < height; ++y) {                                      \
    const Pixel* below = y + 1 < height ? Advance(centre, sourceStep) : bottom; \
    Pixel* lower = Advance(line, targetPitch);                                 \
    if (pair != nullptr) {                                                     \
      pair(above, centre, below, line, lower, width);                          \
    } else {                                                                   \
      row(above, centre, below, line, width);                                  \
      row(below, centre, above, lower, width);                                 \
    }                                                                          \
    above = centre;                                                            \
    centre = below;                                                            \
    line = Advance(line, uintptr_t{targetPitch} * 2);                          \
  }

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
  QUORVIX_WALK_ROWS(Pixel16, source, centre)
  if (stream) kernel.endStream();
  if (kernel.endFrame != nullptr) kernel.endFrame();
}

#ifdef QUORVIX_WEB
namespace {

template <typename Kernel, typename Pixel>
void Band(const Kernel& kernel, const Pixel* frame, uint32_t sourcePitch, Pixel* target,
          uint32_t targetPitch, uint32_t width, uint32_t frameHeight, uint32_t first,
          uint32_t height) {
  if (height == 0) return;
  // Rows step by whole pixels; the pitch is rounded down.
  const uintptr_t sourceStep = sourcePitch & ~uintptr_t{sizeof(Pixel) - 1};
  const Pixel* source = Advance(frame, sourceStep * first);
  const Pixel* last = Advance(source, sourceStep * (height - 1));
  const Pixel* top = first > 0 ? Advance(source, 0 - sourceStep) : source;
  const Pixel* bottom = first + height < frameHeight ? Advance(last, sourceStep) : last;
  const auto pair = kernel.pair;
  const auto row = kernel.row;
  QUORVIX_WALK_ROWS(Pixel, top, bottom)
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

}  // namespace quorvix
