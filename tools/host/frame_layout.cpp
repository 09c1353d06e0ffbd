#include "frame_layout.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "enlarge.h"
#include "size_plan.h"

namespace host {
namespace {

// Tile sizes past any image's side mean the same as any larger: doubling
// stops here instead of running past 64 bits.
constexpr uint64_t kPastAnySide = uint64_t{1} << 40;

uint64_t Doubled(uint64_t v, unsigned times) {
  for (unsigned i = 0; i < times && v < kPastAnySide; ++i) v *= 2;
  return std::min(v, kPastAnySide);
}

// Tiles of `tile` pixels, `spacing` apart from `margin` on, that fit whole
// in `side` pixels.
uint64_t WholeTilesAlong(uint64_t side, uint64_t tile, uint64_t spacing, uint64_t margin) {
  if (tile == 0 || side < margin || side - margin < tile) return 0;
  return (side - margin - tile) / (tile + spacing) + 1;
}

// The region of `source` as a frame of its own, with `border` (0 or 1)
// pixels beyond each edge as `edges` has them.
void Cut(const Frame16& source, const Region& r, Edges edges, uint32_t border, Frame16* out) {
  out->width = r.width + 2 * border;
  out->height = r.height + 2 * border;
  out->pixels.resize(size_t{out->width} * out->height);
  for (uint32_t y = 0; y < out->height; ++y) {
    const uint32_t from = r.y + EdgePixel(edges, int64_t{y} - border, r.height);
    const uint16_t* row = &source.pixels[size_t{from} * source.width + r.x];
    uint16_t* to = &out->pixels[size_t{y} * out->width];
    memcpy(to + border, row, size_t{r.width} * 2);
    if (border != 0) {
      to[0] = row[EdgePixel(edges, -1, r.width)];
      to[border + r.width] = row[EdgePixel(edges, r.width, r.width)];
    }
  }
}

// The enlargement of a region's frame, without its enlarged border, into
// the region's place in the doubled sheet.
void Paste(const Frame16& big, uint32_t border, const Region& r, Frame16* sheet) {
  const uint32_t width = 2 * r.width;
  for (uint32_t y = 0; y < 2 * r.height; ++y) {
    memcpy(&sheet->pixels[(size_t{2 * r.y} + y) * sheet->width + 2 * size_t{r.x}],
           &big.pixels[(size_t{y} + 2 * border) * big.width + 2 * border], size_t{width} * 2);
  }
}

// The frame without its enlarged border of one pixel, in its own memory:
// each row moves to an earlier place, so rows taken in order are never
// overwritten before they move.
void CropBorder(Frame16* big) {
  const uint32_t width = big->width - 4, height = big->height - 4;
  for (uint32_t y = 0; y < height; ++y) {
    memmove(&big->pixels[size_t{y} * width], &big->pixels[(size_t{y} + 2) * big->width + 2],
            size_t{width} * 2);
  }
  big->width = width;
  big->height = height;
  big->pixels.resize(size_t{width} * height);
}

// Every pixel a 2x2 block.
void Repeated(const Frame16& source, Frame16* sheet) {
  sheet->width = 2 * source.width;
  sheet->height = 2 * source.height;
  sheet->pixels.resize(size_t{sheet->width} * sheet->height);
  for (uint32_t y = 0; y < source.height; ++y) {
    const uint16_t* from = &source.pixels[size_t{y} * source.width];
    uint16_t* to = &sheet->pixels[size_t{2 * y} * sheet->width];
    for (uint32_t x = 0; x < source.width; ++x) to[2 * x] = to[2 * x + 1] = from[x];
    memcpy(to + sheet->width, to, size_t{sheet->width} * 2);
  }
}

}  // namespace

FrameLayout FrameLayout::ForPass(unsigned pass) const {
  FrameLayout layout = *this;
  layout.tiles = {Doubled(tiles.width, pass), Doubled(tiles.height, pass),
                  Doubled(tiles.spacing, pass), Doubled(tiles.margin, pass)};
  return layout;
}

uint64_t WholeTiles(const TileGrid& tiles, uint32_t width, uint32_t height) {
  return WholeTilesAlong(width, tiles.width, tiles.spacing, tiles.margin) *
         WholeTilesAlong(height, tiles.height, tiles.spacing, tiles.margin);
}

bool ForEachRegion(const FrameLayout& layout, uint32_t width, uint32_t height,
                   const std::function<bool(const Region&)>& visit) {
  const TileGrid& t = layout.tiles;
  if (t.width == 0) return visit({0, 0, width, height});
  const uint64_t columns = WholeTilesAlong(width, t.width, t.spacing, t.margin);
  const uint64_t rows = WholeTilesAlong(height, t.height, t.spacing, t.margin);
  // Every tile counted lies inside the image, so its place and size fit 32 bits.
  for (uint64_t row = 0; row < rows; ++row) {
    for (uint64_t column = 0; column < columns; ++column) {
      const Region tile = {static_cast<uint32_t>(t.margin + column * (t.width + t.spacing)),
                           static_cast<uint32_t>(t.margin + row * (t.height + t.spacing)),
                           static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height)};
      if (!visit(tile)) return false;
    }
  }
  return true;
}

bool EnlargeLaidOut(const PluginModule& module, const FrameLayout& layout, Frame16* frame,
                    std::string* error) {
  const uint32_t border = layout.edges == Edges::kWrap ? 1 : 0;
  Frame16 cut, big;
  if (layout.tiles.width == 0) {
    if (border == 0) {
      if (!EnlargeFrame(module, *frame, &big, error)) return false;
      *frame = std::move(big);
      return true;
    }
    // The bordered frame's target holds the pitch of two more pixels.
    if (4 * (uint64_t{frame->width} + 2) > UINT32_MAX) {
      *error = "too wide to wrap: " + Size(frame->width, frame->height) +
               " pixels with a border of one, enlarged, pass the module record's 32-bit pitch";
      return false;
    }
    // Each copy goes as soon as the next is made: at most the bordered
    // frame and its enlargement are held at once.
    Cut(*frame, {0, 0, frame->width, frame->height}, layout.edges, border, &cut);
    *frame = Frame16();
    if (!EnlargeFrame(module, cut, &big, error)) return false;
    cut = Frame16();
    CropBorder(&big);
    *frame = std::move(big);
    return true;
  }
  Frame16 sheet;
  Repeated(*frame, &sheet);
  const bool done = ForEachRegion(layout, frame->width, frame->height, [&](const Region& tile) {
    Cut(*frame, tile, layout.edges, border, &cut);
    if (!EnlargeFrame(module, cut, &big, error)) return false;
    Paste(big, border, tile, &sheet);
    return true;
  });
  if (!done) return false;
  *frame = std::move(sheet);
  return true;
}

}  // namespace host
