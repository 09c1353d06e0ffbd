// The Scale2x rule stated plainly, one source pixel at a time.
#include "scaler.h"

namespace quorvix {

namespace {

// For source pixel i, e is the pixel, x its neighbour on the side of the
// line being drawn and y the one opposite, d and f its left and right
// neighbours (the row's end pixel repeats beyond either end). A corner takes
// the near neighbour x when it meets the side neighbour on that corner's
// side and neither the far nor the other side neighbour; otherwise it is e.
template <typename Pixel>
void Rule(const Pixel* nearRow, const Pixel* centre, const Pixel* farRow, Pixel* out,
          uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) {
    const Pixel e = centre[i];
    const Pixel x = nearRow[i];
    const Pixel y = farRow[i];
    const Pixel d = i > 0 ? centre[i - 1] : e;
    const Pixel f = i + 1 < width ? centre[i + 1] : e;
    out[2 * size_t{i}] = (d == x && y != x && f != x) ? x : e;
    out[2 * size_t{i} + 1] = (f == x && y != x && d != x) ? x : e;
  }
}

}  // namespace

void ScaleRow2x_Reference(const Pixel16* nearRow, const Pixel16* centre, const Pixel16* farRow,
                          Pixel16* out, uint32_t width) {
  Rule(nearRow, centre, farRow, out, width);
}

#ifdef QUORVIX_WEB
// RGBA: each pixel compared whole.
void ScaleRow2x_Reference(const Pixel32* nearRow, const Pixel32* centre, const Pixel32* farRow,
                          Pixel32* out, uint32_t width) {
  Rule(nearRow, centre, farRow, out, width);
}
#endif

}  // namespace quorvix
