#include "../checks.h"

#include "../frame_call.h"

namespace host::validate {

// Frames of many shapes flush against an inaccessible page at their start
// and at their end, with rows back to back and with padded rows; the target
// exactly the enlarged size.
Outcome CheckReads(const Context& ctx) {
  const uint32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65};
  const uint32_t heights[] = {1, 2, 3, 5};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  int frames = 0;
  for (uint32_t padding : {0u, 3u}) {
    for (Place p : {Place::kFlushStart, Place::kFlushEnd}) {
      for (uint32_t w : widths) {
        for (uint32_t h : heights) {
          FrameCall c;
          c.width = w;
          c.height = h;
          c.sourcePitch = w + padding;
          c.sourcePlace = p;
          c.targetWidth = k * w;
          c.targetHeight = k * h;
          c.seed = w + h;
          RunFrame(ctx.plugin, c);
          ++frames;
        }
      }
    }
  }
  return Pass(Format("no read outside the source frame, %d frames from 1x1 to 65x5, flush at "
                     "either end, rows back to back and padded", frames));
}

}  // namespace host::validate
