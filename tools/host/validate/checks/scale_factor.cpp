/*
 * Finds the module's scale factor from the result size it reports for five frames, each drawn into
 * a target with room for 8 times the frame. The factor must be whole, the same across and down,
 * from 1 to 8, and equal for every frame; the passing outcome carries it in its factor field.
 */
#include "../checks.h"

#include <string>

#include "../frame_call.h"

namespace host::validate {

namespace {

constexpr int kMaxFactor = 8;

}  // namespace

Outcome CheckScaleFactor(const Context& ctx) {
  const Size sizes[] = {{8, 4}, {1, 1}, {13, 5}, {3, 7}, {64, 2}};
  int factor = 0;
  std::string seen;
  for (const Size& s : sizes) {
    FrameCall c;
    c.width = s.width;
    c.height = s.height;
    c.targetWidth = s.width * kMaxFactor;
    c.targetHeight = s.height * kMaxFactor;
    c.what = "room for 8 times the frame";
    const FrameResult r = RunFrame(ctx.plugin, c);
    const uint32_t rw = r.returned.ResultWidth, rh = r.returned.ResultHeight;
    // Tested before the arithmetic, so an unset field is reported as unset rather than as an odd
    // factor.
    if (rw == kUnsetResult || rh == kUnsetResult) {
      return Fail(Format("the %ux%u frame gave no result size: %s (%s)", s.width, s.height,
                         ResultSize(r).c_str(), r.description.c_str()));
    }
    seen += Format("%s%ux%u -> %ux%u", seen.empty() ? "" : ", ", s.width, s.height, rw, rh);
    // For 13x5 -> 26x10, 26 % 13 and 10 % 5 are 0 and both quotients are 2, so f is 2. rw == 0
    // rejects the 0x0 result, which passes the other tests with factor 0.
    if (rw % s.width != 0 || rh % s.height != 0 || rw / s.width != rh / s.height || rw == 0) {
      return Fail(Format("the %ux%u frame gave a %ux%u result: not one whole factor across and down "
                         "(%s)", s.width, s.height, rw, rh, r.description.c_str()));
    }
    const int f = static_cast<int>(rw / s.width);
    if (f > kMaxFactor) {
      return Fail(Format("the %ux%u frame gave a %ux%u result: more than %d times the frame",
                         s.width, s.height, rw, rh, kMaxFactor));
    }
    if (factor != 0 && f != factor) {
      return Fail(Format("factor %d for one frame, %d for another (%s)", factor, f, seen.c_str()));
    }
    factor = f;
  }
  Outcome o = Pass(Format("%dx, from the result sizes reported (%s)", factor, seen.c_str()));
  o.factor = factor;
  return o;
}

}  // namespace host::validate
