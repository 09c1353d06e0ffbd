// GIF images through giflib: an animation read as the frames a viewer
// shows (each one composited on the canvas), and written back as full
// frames with their timing, loop count and transparency.
#ifndef QUORVIX_HOST_GIF_FILE_H
#define QUORVIX_HOST_GIF_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "image_format.h"

namespace host {

// Pixels a side that a GIF can hold.
constexpr uint32_t kGifMaxSide = 65535;

// Whether these first bytes of a file are a GIF's.
bool LooksLikeGif(const unsigned char* head, size_t size);

// A reader of a GIF, still or animated: every frame is read in Open(),
// each as shown (alpha 0 or 255), with its delay and the loop count.
std::unique_ptr<ImageReader> NewGifReader();

// Encodes every frame of the image. Fails for a frame of more than 256
// colours or a side past kGifMaxSide pixels.
bool WriteGif(FILE* file, const OutputImage& image, std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_GIF_FILE_H
