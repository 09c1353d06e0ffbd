/*
 * Tells whether any pixel that is not fully transparent has two fully transparent side neighbours
 * with different codes. A 65536-entry table classifies each code once. Only if two codes are
 * transparent does ForEachRegion walk the layout's regions, and the callback stops the walk at the
 * first such pixel.
 */
#include "hidden_colours.h"

#include <stdint.h>

#include <vector>

namespace host {

bool HiddenColoursCanShow(const Frame16& frame, const PixelCoder& coder,
                          const FrameLayout& layout) {
  // Which codes are fully transparent, each decoded once; the frame is
  // walked only when two of them are.
  enum : uint8_t { kUnseen, kShown, kClear };
  std::vector<uint8_t> kind(size_t{1} << 16, kUnseen);
  size_t clear = 0;
  for (const uint16_t code : frame.pixels) {
    if (kind[code] != kUnseen) continue;
    uint8_t rgba[4];
    coder.Decode(&code, 1, rgba);
    kind[code] = rgba[3] == 0 ? kClear : kShown;
    clear += rgba[3] == 0;
  }
  // With fewer than two transparent codes, no pixel can have two different ones beside it.
  if (clear < 2) return false;

  const auto at = [&frame](uint32_t x, uint32_t y) {
    return frame.pixels[size_t{y} * frame.width + x];
  };
  const bool visitedAll = ForEachRegion(layout, frame.width, frame.height, [&](const Region& r) {
    for (uint32_t y = 0; y < r.height; ++y) {
      for (uint32_t x = 0; x < r.width; ++x) {
        if (kind[at(r.x + x, r.y + y)] == kClear) continue;
        const uint16_t sides[4] = {
            at(r.x + x, r.y + EdgePixel(layout.edges, int64_t{y} - 1, r.height)),
            at(r.x + EdgePixel(layout.edges, int64_t{x} - 1, r.width), r.y + y),
            at(r.x + EdgePixel(layout.edges, int64_t{x} + 1, r.width), r.y + y),
            at(r.x + x, r.y + EdgePixel(layout.edges, int64_t{y} + 1, r.height))};
        int firstClear = -1;
        for (const uint16_t side : sides) {
          if (kind[side] != kClear) continue;
          // firstClear holds the first transparent neighbour's code; a second transparent
          // neighbour with another code is a find.
          if (firstClear >= 0 && side != firstClear) return false;  // found: stop
          firstClear = side;
        }
      }
    }
    return true;
  });
  // The callback returns false only on a find, so an unfinished walk means one was found.
  return !visitedAll;
}

}  // namespace host
