#include "../checks.h"

#include <string>
#include <vector>

#include "../frame_call.h"
#include "frames.h"

namespace host::validate {

namespace {

// The first pixel of the frame's image that differs from the rule's, as a
// report; "" when the image is the rule's.
std::string RuleFault(const FrameCall& c, const FrameResult& r) {
  const std::vector<uint16_t> want = Scale2xFrame(SourceFrame(c)).pixels;
  for (size_t i = 0; i < want.size(); ++i) {
    if (r.target[i] != want[i]) {
      return Format("pixel (%zu, %zu) of the %ux%u frame's image is 0x%04X; the Scale2x rule gives "
                    "0x%04X (%s)", i % (2 * c.width), i / (2 * c.width), c.width, c.height,
                    r.target[i], want[i], r.description.c_str());
    }
  }
  return "";
}

// Without the rule: the same frame at another pitch, place and canary gives
// the same image, and every pixel of the reported rectangle is drawn.
std::string SameImageFault(const EntryPoints& plugin, FrameCall c, const FrameResult& a) {
  c.sourcePitch = c.width + 5;
  c.sourcePlace = Place::kMargin;
  c.targetPitch = c.targetWidth + 3;
  c.targetFlushEnd = false;
  c.canary = 1;
  const FrameResult b = RunFrame(plugin, c);
  size_t undrawn = 0, first = 0;
  for (uint32_t y = 0; y < c.targetHeight; ++y) {
    for (uint32_t x = 0; x < c.targetWidth; ++x) {
      const size_t ia = size_t{y} * a.targetPitch + x, ib = size_t{y} * b.targetPitch + x;
      if (a.target[ia] == Canary(ia, 0) && b.target[ib] == Canary(ib, 1)) {
        if (undrawn++ == 0) first = size_t{y} * c.targetWidth + x;
        continue;
      }
      if (a.target[ia] != b.target[ib]) {
        return Format("the same %ux%u frame gave two images: pixel (%u, %u) is 0x%04X, then 0x%04X "
                      "at another pitch and address", c.width, c.height, x, y, a.target[ia],
                      b.target[ib]);
      }
    }
  }
  if (undrawn != 0) {
    return Format("%zu of the %u pixels of the %ux%u frame's %ux%u image were never drawn, first "
                  "(%zu, %zu)", undrawn, c.targetWidth * c.targetHeight, c.width, c.height,
                  c.targetWidth, c.targetHeight, first % c.targetWidth, first / c.targetWidth);
  }
  return "";
}

// Without the rule: the frame with its colours relabelled (every pixel's
// bits rotated) gives the image relabelled. A module that compares only some
// of a pixel's bits, or tells colours apart by their channels, sees other
// equalities in the relabelled frame and draws another image.
std::string RelabelFault(const EntryPoints& plugin, FrameCall c, const FrameResult& a) {
  c.rotated = true;
  const FrameResult b = RunFrame(plugin, c);
  for (uint32_t y = 0; y < c.targetHeight; ++y) {
    for (uint32_t x = 0; x < c.targetWidth; ++x) {
      const size_t i = size_t{y} * a.targetPitch + x;
      if (b.target[i] != Rotated(a.target[i])) {
        return Format("the image depends on which bits the colours differ in: with every colour's "
                      "bits rotated left by one, pixel (%u, %u) of the %ux%u frame's image is "
                      "0x%04X, not 0x%04X (0x%04X rotated); pixels are not compared as whole "
                      "16-bit codes (%s)", x, y, c.width, c.height, b.target[i],
                      Rotated(a.target[i]), a.target[i], b.description.c_str());
      }
    }
  }
  return "";
}

}  // namespace

// With the rule: every image equals it. Without: the same frame gives the
// same image whatever came before, at any pitch and address, with its
// colours relabelled, and the module draws every pixel of the rectangle that
// it reports. Frames of few colours, of two colours one bit apart, and of
// pairs one bit apart in every one of the 16 bits.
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
  uint32_t bitPairSeed = 0;
  for (const Size& s : sizes) {
    for (int variant = 0; variant < 3; ++variant) {
      FrameCall c;
      c.width = s.width;
      c.height = s.height;
      c.targetWidth = k * s.width;
      c.targetHeight = k * s.height;
      c.seed = variant < 2 ? 1 + variant : bitPairSeed++;
      c.bitPairs = variant == 2;
      const FrameResult a = RunFrame(ctx.plugin, c);
      ++frames;
      std::string fault;
      if (ctx.rule) {
        fault = RuleFault(c, a);
      } else {
        fault = SameImageFault(ctx.plugin, c, a);
        if (fault.empty() && c.bitPairs) fault = RelabelFault(ctx.plugin, c, a);
      }
      if (!fault.empty()) return Fail(fault);
    }
  }
  if (ctx.rule) {
    return Pass(Format("equals the Scale2x rule on %d frames, 1x1 to 320x240, with colours one bit "
                       "apart in each of the 16 bits", frames));
  }
  return Pass(Format("%d frames, each drawn whole, the same at another pitch and address and, with "
                     "colours one bit apart in each of the 16 bits, the same relabelled (--rule "
                     "scale2x also compares with the rule)", frames));
}

}  // namespace host::validate
