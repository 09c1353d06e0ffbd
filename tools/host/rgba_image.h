// An image as 8-bit RGBA, the form every image file is read into and
// written from.
#ifndef QUORVIX_HOST_RGBA_IMAGE_H
#define QUORVIX_HOST_RGBA_IMAGE_H

#include <stdint.h>

#include <vector>

namespace host {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows without padding
};

}  // namespace host

#endif  // QUORVIX_HOST_RGBA_IMAGE_H
