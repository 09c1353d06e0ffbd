#include "../checks.h"

#include <vector>

#include "../frame_call.h"
#include "frames.h"

namespace host::validate {

// With the rule: every image equals it. Without: the same frame gives the
// same image whatever came before, at any pitch and address, and the module
// draws every pixel of the rectangle that it reports.
Outcome CheckImage(const Context& ctx) {
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  if (ctx.rule && k != 2) {
    return Fail(Format("the module enlarges %u times; the Scale2x rule doubles", k));
  }
  std::vector<Size> sizes;
  for (uint32_t w = 1; w <= 34; ++w) {
    for (uint32_t h = 1; h <= 5; ++h) sizes.push_back({w, h});
  }
  for (const Size& s : kMixedSizes) sizes.push_back(s);
  sizes.push_back({257, 3});
  sizes.push_back({3, 100});
  int frames = 0;
  for (const Size& s : sizes) {
    for (uint32_t seed : {1u, 2u}) {
      FrameCall c;
      c.width = s.width;
      c.height = s.height;
      c.targetWidth = k * s.width;
      c.targetHeight = k * s.height;
      c.seed = seed;
      const FrameResult a = RunFrame(ctx.plugin, c);
      ++frames;
      if (ctx.rule) {
        const std::vector<uint16_t> want = Scale2xFrame(SourceFrame(c)).pixels;
        for (size_t i = 0; i < want.size(); ++i) {
          if (a.target[i] != want[i]) {
            return Fail(Format("pixel (%zu, %zu) of the %ux%u frame's image is 0x%04X; the Scale2x "
                               "rule gives 0x%04X", i % (2 * s.width), i / (2 * s.width), s.width,
                               s.height, a.target[i], want[i]));
          }
        }
        continue;
      }
      // The same frame again at another pitch, place and canary.
      c.sourcePitch = s.width + 5;
      c.sourcePlace = Place::kMargin;
      c.targetPitch = c.targetWidth + 3;
      c.targetFlushEnd = false;
      c.canary = 1;
      const FrameResult b = RunFrame(ctx.plugin, c);
      size_t undrawn = 0, first = 0;
      for (uint32_t y = 0; y < c.targetHeight; ++y) {
        for (uint32_t x = 0; x < c.targetWidth; ++x) {
          const size_t ia = size_t{y} * a.targetPitch + x, ib = size_t{y} * b.targetPitch + x;
          if (a.target[ia] == Canary(ia, 0) && b.target[ib] == Canary(ib, 1)) {
            if (undrawn++ == 0) first = size_t{y} * c.targetWidth + x;
            continue;
          }
          if (a.target[ia] != b.target[ib]) {
            return Fail(Format("the same %ux%u frame gave two images: pixel (%u, %u) is 0x%04X, "
                               "then 0x%04X at another pitch and address", s.width, s.height, x,
                               y, a.target[ia], b.target[ib]));
          }
        }
      }
      if (undrawn != 0) {
        return Fail(Format("%zu of the %u pixels of the %ux%u frame's %ux%u image were never drawn, "
                           "first (%zu, %zu)", undrawn, c.targetWidth * c.targetHeight, s.width,
                           s.height, c.targetWidth, c.targetHeight, first % c.targetWidth,
                           first / c.targetWidth));
      }
    }
  }
  if (ctx.rule) {
    return Pass(Format("equals the Scale2x rule on %d frames, 1x1 to 320x240", frames));
  }
  return Pass(Format("%d frames, each drawn whole and the same at another pitch and address "
                     "(--rule scale2x also compares with the rule)", frames));
}

}  // namespace host::validate
