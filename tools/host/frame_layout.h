// How one image is laid out in the frames given to the module: the whole
// image as one frame, or each whole tile of a sprite sheet as a frame of
// its own, with what lies beyond a frame's edges (its edge pixels repeated,
// as the module does, or the opposite edge, for textures that tile).
// Pixels outside every tile are doubled by plain repetition.
#ifndef QUORVIX_HOST_FRAME_LAYOUT_H
#define QUORVIX_HOST_FRAME_LAYOUT_H

#include <stdint.h>

#include <functional>
#include <string>

#include "module.h"
#include "pixels.h"

namespace host {

enum class Edges {
  kRepeat,  // beyond the left edge is the leftmost pixel of the row (the module's own)
  kWrap,    // beyond the left edge is the rightmost pixel of the row, and so on
};

// A sprite sheet in the terms of the Tiled map editor's tilesets: tiles of
// width x height, the first `margin` pixels in from the left and the top,
// `spacing` pixels apart. A width of 0: no tiles.
struct TileGrid {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t spacing = 0;
  uint64_t margin = 0;
};

struct FrameLayout {
  Edges edges = Edges::kRepeat;
  TileGrid tiles;

  // The layout of the pass numbered `pass` (from 0): every pass doubles the
  // sheet, so its tiles, spacing and margin are 2^pass times as large.
  FrameLayout ForPass(unsigned pass) const;
};

// A rectangle of an image that the module enlarges as a frame of its own.
struct Region {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Calls `visit` for every frame the layout makes of a width x height image:
// the whole image, or each whole tile, row by row. Stops when `visit`
// returns false, and returns false then.
bool ForEachRegion(const FrameLayout& layout, uint32_t width, uint32_t height,
                   const std::function<bool(const Region&)>& visit);

// How many whole tiles a width x height image holds.
uint64_t WholeTiles(const TileGrid& tiles, uint32_t width, uint32_t height);

// The pixel a frame of `size` pixels shows at `i`, one step beyond its
// edges at most (i from -1 to size).
inline uint32_t EdgePixel(Edges edges, int64_t i, uint32_t size) {
  if (i < 0) return edges == Edges::kWrap ? size - 1 : 0;
  if (i >= int64_t{size}) return edges == Edges::kWrap ? 0 : size - 1;
  return static_cast<uint32_t>(i);
}

// One pass through the module: `frame` becomes twice as wide and high,
// each of its regions enlarged as a frame of its own with the layout's
// edges, and every pixel outside them by plain repetition.
bool EnlargeLaidOut(const PluginModule& module, const FrameLayout& layout, Frame16* frame,
                    std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_FRAME_LAYOUT_H
