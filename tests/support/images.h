// Images as the tests compare them, and the enlargements they expect,
// computed here independently of the tool: colours are numbered and
// enlarged with the plain 2-D rule of frames.h.
#ifndef QUORVIX_SUPPORT_IMAGES_H
#define QUORVIX_SUPPORT_IMAGES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace hosttest {

// An image of one `Pixel` per pixel holding R, G, B, A in memory order.
template <typename Pixel>
struct ImageOf {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Pixel> pixels;
  int colourType = -1;  // of the file it was read from
  int bitDepth = -1;    // of the file it was read from
};

// 8 bits a channel: the bytes R, G, B, A in a uint32_t.
using Image = ImageOf<uint32_t>;
// 16 bits a channel: R, G, B, A as host-order uint16_t in a uint64_t.
using DeepImage = ImageOf<uint64_t>;

// A pixel of the colour R, G, B, A.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// A file's bytes ("" if it cannot be read), and writing a file's bytes.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// "#rrggbbaa", for messages.
std::string Hex(uint32_t rgba);

// The 2x image, by the plain 2-D rule on the colours themselves.
Image Scale2x(const Image& in);
DeepImage Scale2x(const DeepImage& in);

// Plain pixel repetition: each pixel a `factor` x `factor` block.
Image Nearest(const Image& in, uint32_t factor);
DeepImage Nearest(const DeepImage& in, uint32_t factor);

// Empty when equal, else the first difference.
std::string Difference(const Image& got, const Image& want);
std::string Difference(const DeepImage& got, const DeepImage& want);

// The picture --compare writes: left half, a gap, right half.
Image Crop(const Image& in, uint32_t x0, uint32_t width);
DeepImage Crop(const DeepImage& in, uint32_t x0, uint32_t width);

}  // namespace hosttest

#endif  // QUORVIX_SUPPORT_IMAGES_H
