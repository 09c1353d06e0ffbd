/*
 * Tests how the module treats a target too small for the enlarged frame. For five frame sizes it
 * draws into a target one column short, one line short and exactly the enlarged size, 15 frames in
 * all. A short target must keep every canary and still get the full size reported; an exact one
 * must have every pixel drawn and the right size reported. RefusalFault runs one kind of target
 * over all sizes and returns its first fault as text; CheckRefusal stops at the first non-empty
 * one.
 */
#include "../checks.h"

#include <string>

#include "../frame_call.h"

namespace host::validate {

namespace {

enum class Target { kColumnShort, kLineShort, kExact };

const char* TargetName(Target t) {
  switch (t) {
    case Target::kColumnShort: return "one column short";
    case Target::kLineShort: return "one line short";
    case Target::kExact: return "exactly the enlarged size";
  }
  return "";
}

// A target one column or one line short is refused: nothing written, the
// full size reported. One of exactly the enlarged size is drawn, every pixel.
std::string RefusalFault(const Context& ctx, Target target) {
  const Size sizes[] = {{8, 4}, {13, 5}, {1, 1}, {37, 3}, {4, 9}};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  for (const Size& s : sizes) {
    FrameCall c;
    c.width = s.width;
    c.height = s.height;
    // With factor 2, the 8x4 frame gets a 15x8 target when one column short and a 16x7 one when
    // one line short.
    c.targetWidth = k * s.width - (target == Target::kColumnShort ? 1 : 0);
    c.targetHeight = k * s.height - (target == Target::kLineShort ? 1 : 0);
    c.what = TargetName(target);
    const FrameResult r = RunFrame(ctx.plugin, c);
    size_t written = 0, first = 0;
    for (size_t i = 0; i < r.target.size(); ++i) {
      // written++ runs only for pixels that are no longer their canary, so first is the index of
      // the first of them.
      if (r.target[i] != Canary(i, c.canary) && written++ == 0) first = i;
    }
    const bool sized = r.returned.ResultWidth == k * s.width && r.returned.ResultHeight == k * s.height;
    if (target == Target::kExact) {
      // Frame pixels never have a canary's value: one left is a pixel not drawn.
      if (written != r.target.size()) {
        return Format("drew %zu of the %zu pixels of a target that fits exactly: a frame that "
                      "fits must be drawn (%s)", written, r.target.size(), r.description.c_str());
      }
      if (!sized) {
        return Format("reported %s for a frame drawn into a target that fits exactly; the size "
                      "is %ux%u (%s)", ResultSize(r).c_str(), k * s.width, k * s.height,
                      r.description.c_str());
      }
      continue;
    }
    if (written != 0) {
      // first is a buffer index, so it is split by the target pitch into a column and a line.
      return Format("wrote %zu of the %zu pixels of a refused target, first at (%zu, %zu) (%s)",
                    written, r.target.size(), first % r.targetPitch, first / r.targetPitch,
                    r.description.c_str());
    }
    if (!sized) {
      return Format("reported %s for a refused frame; the full size is %ux%u (%s)",
                    ResultSize(r).c_str(), k * s.width, k * s.height, r.description.c_str());
    }
  }
  return "";
}

}  // namespace

Outcome CheckRefusal(const Context& ctx) {
  for (Target target : {Target::kColumnShort, Target::kLineShort, Target::kExact}) {
    const std::string fault = RefusalFault(ctx, target);
    if (!fault.empty()) return Fail(fault);
  }
  return Pass("nothing written into a target one column or one line short, the full size still "
              "reported; a target that fits exactly drawn whole; 15 frames");
}

}  // namespace host::validate
