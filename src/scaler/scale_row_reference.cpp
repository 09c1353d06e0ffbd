// The Scale2x rule stated plainly, one source pixel at a time.
#include "scaler.h"

namespace quorvix {

// The rule, written once and defined below for each pixel type. For source
// pixel i, e is the pixel, x its neighbour on the side of the line being
// drawn and y the one opposite, d and f its left and right neighbours (the
// row's end pixel repeats beyond either end). A corner takes the near
// neighbour x when it meets the side neighbour on that corner's side and
// neither the far nor the other side neighbour; otherwise it is e.
//
// Why a macro and not a template: GCC compiles an inlined template's body to
// other instructions than the same lines written out in the function (it
// orders some compares' operands otherwise), and the 16-bit function, which
// every native module carries, keeps the code it has always had.
#define QUORVIX_SCALE_ROW_REFERENCE(Pixel)                                      \
  void ScaleRow2x_Reference(const Pixel* nearRow, const Pixel* centre,          \
                            const Pixel* farRow, Pixel* out, uint32_t width) {  \
    for (uint32_t i = 0; i < width; ++i) {                                      \
      const Pixel e = centre[i];                                                \
      const Pixel x = nearRow[i];                                               \
      const Pixel y = farRow[i];                                                \
      const Pixel d = i > 0 ? centre[i - 1] : e;                                \
      const Pixel f = i + 1 < width ? centre[i + 1] : e;                        \
      out[2 * size_t{i}] = (d == x && y != x && f != x) ? x : e;                \
      out[2 * size_t{i} + 1] = (f == x && y != x && d != x) ? x : e;            \
    }                                                                           \
  }

QUORVIX_SCALE_ROW_REFERENCE(Pixel16)
#ifdef QUORVIX_WEB
QUORVIX_SCALE_ROW_REFERENCE(Pixel32)  // RGBA: each pixel compared whole
#endif

#undef QUORVIX_SCALE_ROW_REFERENCE

}  // namespace quorvix
