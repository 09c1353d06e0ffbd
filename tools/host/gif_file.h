// GIF images through giflib: an animation read a frame at a time as a
// viewer shows it (each frame composited on the one canvas), and written
// back a frame at a time as full frames with their timing, loop count and
// transparency.
#ifndef QUORVIX_HOST_GIF_FILE_H
#define QUORVIX_HOST_GIF_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "image_format.h"

namespace host {

// Pixels a side that a GIF can hold.
constexpr uint32_t kGifMaxSide = 65535;

// Whether these first bytes of a file are a GIF's.
bool LooksLikeGif(const unsigned char* head, size_t size);

// A reader of a GIF, still or animated: each frame as shown (alpha 0 or
// 255), with its delay, and the loop count. It holds the canvas (and a
// second one while a frame asks for the canvas to be put back after it),
// never a frame's own pixels; the rows of a frame that fall outside the
// canvas are not decoded, and neither is a frame wholly outside it. A file
// that ends early, as many do, is shown as far as it goes, as viewers show
// it (whole frames, then the rows of a cut frame), with a warning; damage
// is refused.
std::unique_ptr<ImageReader> NewGifReader();

// A writer of every frame: one colour table for all when the image's
// colours were counted beforehand and fit, else one per frame. Refuses the
// image (refusedImage()) for a frame that shows more than 256 colours or a
// side past kGifMaxSide pixels.
std::unique_ptr<ImageWriter> NewGifWriter();

}  // namespace host

#endif  // QUORVIX_HOST_GIF_FILE_H
