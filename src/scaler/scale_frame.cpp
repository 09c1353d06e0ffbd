// The frame walk: the kernel's frame function over the whole frame (or, for
// a kernel without one, two row calls per source row), with the edge rows
// standing in for the missing neighbours above the top and below the bottom.
#include "scaler.h"

namespace quorvix {

namespace {

template <typename Pixel>
Pixel* Advance(Pixel* row, uintptr_t bytes) {
  return reinterpret_cast<Pixel*>(reinterpret_cast<uintptr_t>(row) + bytes);
}

// A frame function's work by two calls of the row function per source row.
template <typename Pixel, typename RowFn>
void RowByRow(RowFn row, const Pixel* above, const Pixel* first, const Pixel* below,
              uintptr_t sourceStep, Pixel* target, uintptr_t targetPitch, uint32_t width,
              uint32_t count) {
  const Pixel* centre = first;
  for (uint32_t y = 0; y < count; ++y) {
    const Pixel* next = y + 1 < count ? Advance(centre, sourceStep) : below;
    Pixel* lower = Advance(target, targetPitch);
    row(above, centre, next, target, width);
    row(next, centre, above, lower, width);
    above = centre;
    centre = next;
    target = Advance(lower, targetPitch);
  }
}

// Source rows [first, first + count) of a frame of `height` rows, `step`
// bytes apart, with the neighbours that the whole frame's walk gives them:
// the rows next to them, or at the frame's top and bottom the edge rows.
// `frame` is the kernel's frame function, or null.
template <typename Kernel, typename FrameFn, typename Pixel>
void Rows(const Kernel& kernel, FrameFn frame, const Pixel* source, uintptr_t step, Pixel* target,
          uintptr_t targetPitch, uint32_t width, uint32_t height, uint32_t first, uint32_t count) {
  if (count == 0) return;
  const Pixel* top = Advance(source, step * first);
  const Pixel* above = first > 0 ? Advance(top, 0 - step) : top;
  const Pixel* last = Advance(top, step * (count - 1));
  const Pixel* below = first + count < height ? Advance(last, step) : last;
  if (frame != nullptr) {
    frame(above, top, below, step, target, targetPitch, width, count);
  } else {
    RowByRow(kernel.row, above, top, below, step, target, targetPitch, width, count);
  }
}

}  // namespace

void ScaleFrame2x(const RowKernel& kernel, const Pixel16* source,
                  uint32_t sourcePitch, Pixel16* target, uint32_t targetPitch,
                  uint32_t width, uint32_t height) {
  // Rows step by whole pixels; an odd pitch is rounded down.
  const uintptr_t sourceStep = sourcePitch & ~uintptr_t{1};
  // Large targets bypass the caches: their lines are not read back before
  // the frame ends, and the source rows stay cached for their next uses.
  const bool stream = kernel.frameStream != nullptr && StreamsTarget(width, height);
  Rows(kernel, stream ? kernel.frameStream : kernel.frame, source, sourceStep, target, targetPitch,
       width, height, 0, height);
  if (stream) kernel.endStream();
  if (kernel.endFrame != nullptr) kernel.endFrame();
}

#ifdef QUORVIX_WEB
void ScaleBand2x(const RowKernel& kernel, const Pixel16* frame, uint32_t sourcePitch,
                 Pixel16* target, uint32_t targetPitch, uint32_t width, uint32_t frameHeight,
                 uint32_t first, uint32_t count) {
  Rows(kernel, kernel.frame, frame, sourcePitch & ~uintptr_t{1}, target, targetPitch, width,
       frameHeight, first, count);
}

void ScaleBand2x(const RowKernel32& kernel, const Pixel32* frame, uint32_t sourcePitch,
                 Pixel32* target, uint32_t targetPitch, uint32_t width, uint32_t frameHeight,
                 uint32_t first, uint32_t count) {
  Rows(kernel, kernel.frame, frame, sourcePitch & ~uintptr_t{3}, target, targetPitch, width,
       frameHeight, first, count);
}
#endif

}  // namespace quorvix
