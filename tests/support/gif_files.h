// GIF files as the host tests and the image fuzzers write and read them,
// through giflib directly: frames placed on the canvas as an encoder places
// them, and read back as a viewer shows them.
#ifndef QUORVIX_SUPPORT_GIF_FILES_H
#define QUORVIX_SUPPORT_GIF_FILES_H

#include <gif_lib.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "images.h"

namespace hosttest {

// A GIF as stored: frames placed on the canvas, with their own colour
// tables or the global one, and how each is shown.
struct GifSpecFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> colours;  // local table (RGB, alpha ignored); empty: global
  int delay = 0;
  int disposal = DISPOSE_DO_NOT;
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlaced = false;
};

struct GifSpec {
  int width = 0, height = 0;
  std::vector<uint32_t> colours;  // global table
  int loopCount = -1;             // -1: no NETSCAPE2.0 block
  std::vector<GifSpecFrame> frames;
};

// Encodes a GIF file as `spec` says.
bool WriteGif(const std::string& path, const GifSpec& spec);

// A GIF as a viewer shows it: each frame composited on a canvas that
// starts transparent, with the delays and the loop count. Pixels outside
// the canvas, and indices past the colour table, are not drawn; the last
// graphic control block before a frame is the one that counts.
struct Shown {
  std::vector<Image> frames;
  std::vector<int> delays;
  int loopCount = -1;
};

// False for a file giflib cannot read whole (damage anywhere, even in rows
// off the canvas) or, from bytes, one with a frame of more than
// `maxFramePixels`. A frame of no pixels shows the canvas as it was.
bool ReadGif(const std::string& path, Shown* shown);
bool DecodeGif(const std::string& bytes, Shown* shown, uint64_t maxFramePixels = UINT64_MAX);

}  // namespace hosttest

#endif  // QUORVIX_SUPPORT_GIF_FILES_H
