// The Scale2x rule stated plainly, one source pixel at a time.
#include "scaler.h"

namespace quorvix {

// One definition of the rule for each pixel type. (A macro rather than a
// template: a template's instance compiles to other instructions than this
// function always had, and the 16-bit kernels' code is kept as it is.)
#define QUORVIX_REFERENCE_ROW(Pixel)                                                   \
  void ScaleRow2x_Reference(const Pixel* near, const Pixel* centre, const Pixel* far,  \
                            Pixel* out, uint32_t width) {                              \
    for (uint32_t i = 0; i < width; ++i) {                                             \
      const Pixel e = centre[i];                                                       \
      const Pixel x = near[i];                                                         \
      const Pixel y = far[i];                                                          \
      const Pixel d = i > 0 ? centre[i - 1] : e;         /* left edge repeats */       \
      const Pixel f = i + 1 < width ? centre[i + 1] : e; /* right edge repeats */      \
      /* A corner takes the near neighbour when it meets the side neighbour on */      \
      /* that corner's side and neither the far nor the other side neighbour. */       \
      out[2 * size_t{i}] = (d == x && y != x && f != x) ? x : e;                       \
      out[2 * size_t{i} + 1] = (f == x && y != x && d != x) ? x : e;                   \
    }                                                                                  \
  }

QUORVIX_REFERENCE_ROW(Pixel16)
#ifdef QUORVIX_WEB
QUORVIX_REFERENCE_ROW(Pixel32)
#endif

}  // namespace quorvix
