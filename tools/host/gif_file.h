// GIF images through giflib: an animation read as the frames a viewer
// shows (each one composited on the canvas), and written back as full
// frames with their timing, loop count and transparency.
#ifndef QUORVIX_HOST_GIF_FILE_H
#define QUORVIX_HOST_GIF_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "rgba_image.h"

namespace host {

// Whether these first bytes of a file are a GIF's.
bool LooksLikeGif(const unsigned char* head, size_t size);

struct GifFrame {
  RgbaImage image;   // the whole canvas as shown; alpha 0 or 255
  int delay = 0;     // hundredths of a second
};

struct GifAnimation {
  uint32_t width = 0;
  uint32_t height = 0;
  int loopCount = -1;  // -1: no loop extension; 0: for ever
  std::vector<GifFrame> frames;
};

// Checks a frame's canvas size before it is allocated; false (with the
// error) stops the reading.
using GifSizeCheck = std::function<bool(uint32_t width, uint32_t height, size_t frames,
                                        std::string* error)>;

// Reads a GIF from a file, or from `data` when it is not null. Errors say
// what is wrong, without the file name.
bool ReadGif(const std::string& path, const std::vector<unsigned char>* data,
             const GifSizeCheck& check, GifAnimation* animation, std::string* error);

// Writes the animation (frames already enlarged) into an open file. Fails
// for a frame of more than 256 colours or a side past 65535 pixels.
bool WriteGif(FILE* file, const GifAnimation& animation, std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_GIF_FILE_H
