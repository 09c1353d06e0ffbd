#include "../checks.h"

#include <vector>

#include "../frame_call.h"

namespace host::validate {

namespace {

constexpr uint32_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17};
constexpr uint32_t kHeights[] = {1, 2, 3, 4};
constexpr int kRounds = 500;
constexpr int kShapes = sizeof(kWidths) / sizeof(kWidths[0]) * sizeof(kHeights) / sizeof(kHeights[0]);

}  // namespace

// Frame after frame in one process, as a host draws them: small frames of
// 40 shapes, round after round. Each frame gives the image it gave the first
// time, and nothing outside it changes; every call is watched as in every
// check. A module that goes wrong only after many calls (a counter, a leak,
// state that drifts) is caught here.
Outcome CheckEndurance(const Context& ctx) {
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  std::vector<std::vector<uint16_t>> first;
  for (int round = 0; round < kRounds; ++round) {
    int shape = 0;
    for (uint32_t w : kWidths) {
      for (uint32_t h : kHeights) {
        FrameCall c;
        c.width = w;
        c.height = h;
        c.targetWidth = k * w + 1;
        c.targetHeight = k * h + 1;
        c.seed = w * 8 + h;
        c.bitPairs = (w + h) % 2 == 0;
        c.what = "one column and one line to spare";
        const FrameResult r = RunFrame(ctx.plugin, c);
        const std::string changed = ChangedOutside(r, c, k * w, k * h);
        if (!changed.empty()) return Fail(Format("at frame %d: %s", round * kShapes + shape + 1, changed.c_str()));
        if (round == 0) {
          first.push_back(r.target);
        } else if (r.target != first[static_cast<size_t>(shape)]) {
          return Fail(Format("at frame %d, the %ux%u frame drawn for the %d%s time gave another "
                             "image than the first time (%s)", round * kShapes + shape + 1, w, h,
                             round + 1, round == 1 ? "nd" : round == 2 ? "rd" : "th",
                             r.description.c_str()));
        }
        ++shape;
      }
    }
  }
  return Pass(Format("%d frames in one process, %d shapes from 1x1 to 17x4 over and over: the same "
                     "image every time, nothing written outside it", kRounds * kShapes, kShapes));
}

}  // namespace host::validate
