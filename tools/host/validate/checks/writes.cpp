#include "../checks.h"


#include <string>

#include "../frame_call.h"

namespace host::validate {

// Frames into targets larger than needed, with padded lines, between guard
// pages and filled with canaries; a read-only source; and frames drawn
// exactly and of no lines, for the record (which RunFrame compares after
// every call of every check).
Outcome CheckWrites(const Context& ctx) {
  const Size sizes[] = {{13, 5}, {8, 4}, {1, 1}, {33, 7}, {5, 0}, {0, 3}, {64, 2}};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  int frames = 0;
  for (const Size& s : sizes) {
    for (bool flushEnd : {true, false}) {
      FrameCall c;
      c.width = s.width;
      c.height = s.height;
      c.sourcePitch = s.width + (flushEnd ? 0 : 2);
      c.targetWidth = k * s.width + 3;
      c.targetHeight = k * s.height + 2;
      c.targetPitch = c.targetWidth + 5;
      c.targetFlushEnd = flushEnd;
      c.what = "larger than needed";
      const FrameResult r = RunFrame(ctx.plugin, c);
      const std::string changed = ChangedOutside(r, c, k * s.width, k * s.height);
      if (!changed.empty()) return Fail(changed);
      ++frames;
    }
  }
  struct Case {
    uint32_t width, height, targetWidth, targetHeight;
    const char* what;
  };
  // (A refused frame's record is the refusal check's.)
  const Case cases[] = {{13, 5, 13 * k, 5 * k, "exactly the size"}, {7, 0, 7 * k, 4, "no lines"}};
  for (const Case& cs : cases) {
    FrameCall c;
    c.width = cs.width;
    c.height = cs.height;
    c.targetWidth = cs.targetWidth;
    c.targetHeight = cs.targetHeight;
    c.what = cs.what;
    RunFrame(ctx.plugin, c);
    ++frames;
  }
  return Pass(Format("nothing written outside the reported rectangle (guard pages, canaries in "
                     "the padding) nor into the read-only source; HostWord0, HostWord1 and the "
                     "bytes after ResultHeight kept; %d frames", frames));
}

}  // namespace host::validate
