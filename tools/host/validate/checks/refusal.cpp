#include "../checks.h"

#include <string>

#include "../frame_call.h"

namespace host::validate {

namespace {

std::string RefusalFault(const Context& ctx, bool columnShort) {
  const Size sizes[] = {{8, 4}, {13, 5}, {1, 1}, {37, 3}, {4, 9}};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  for (const Size& s : sizes) {
    FrameCall c;
    c.width = s.width;
    c.height = s.height;
    c.targetWidth = k * s.width - (columnShort ? 1 : 0);
    c.targetHeight = k * s.height - (columnShort ? 0 : 1);
    c.what = columnShort ? "one column short" : "one line short";
    const FrameResult r = RunFrame(ctx.plugin, c);
    size_t written = 0, first = 0;
    for (size_t i = 0; i < r.target.size(); ++i) {
      if (r.target[i] != Canary(i, c.canary) && written++ == 0) first = i;
    }
    if (written != 0) {
      return Format("wrote %zu of the %zu pixels of a refused target, first at (%zu, %zu) (%s)",
                    written, r.target.size(), first % r.targetPitch, first / r.targetPitch,
                    r.description.c_str());
    }
    if (r.returned.ResultWidth != k * s.width || r.returned.ResultHeight != k * s.height) {
      return Format("reported %ux%u for a refused frame; the full size is %ux%u (%s)",
                    r.returned.ResultWidth, r.returned.ResultHeight, k * s.width, k * s.height,
                    r.description.c_str());
    }
  }
  return "";
}

}  // namespace

Outcome CheckRefusal(const Context& ctx) {
  for (bool columnShort : {true, false}) {
    const std::string fault = RefusalFault(ctx, columnShort);
    if (!fault.empty()) return Fail(fault);
  }
  return Pass("nothing written into a target one column or one line short, the full size still "
              "reported, 10 frames");
}

}  // namespace host::validate
