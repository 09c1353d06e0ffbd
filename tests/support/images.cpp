/*
 * Builds and compares the images the tests expect: packs RGBA pixels, reads and writes whole
 * files, enlarges by the 2-D rule of Scale2xPixels or by plain repetition, crops column ranges and
 * reports the first pixel that differs. Each operation is one template shared by the 8-bit Image
 * and the 16-bit DeepImage, with a one-line public overload per type, so both depths go through
 * the same code.
 */
#include "images.h"

#include <string.h>

#include <fstream>
#include <iterator>

#include "frames.h"

namespace hosttest {

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // The bytes are copied in memory order, so R always sits at the lowest address; the integer's
  // numeric value therefore differs between little- and big-endian hosts.
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t v;
  memcpy(&v, bytes, 4);
  return v;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields no characters, so the result is "" rather than an error.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

namespace {

// "#rrggbbaa", or "#rrrrggggbbbbaaaa" at 16 bits a channel.
template <typename Channel, typename Pixel>
std::string HexOf(Pixel rgba) {
  Channel c[4];
  // The pixel splits into four channels by memory order: four uint8_t for a uint32_t, four
  // uint16_t for a uint64_t. The widest text, "#" plus 16 digits plus the terminator, fits in the
  // 24 bytes.
  memcpy(c, &rgba, sizeof(c));
  const int digits = 2 * sizeof(Channel);
  char text[24];
  snprintf(text, sizeof(text), "#%0*x%0*x%0*x%0*x", digits, unsigned(c[0]), digits,
           unsigned(c[1]), digits, unsigned(c[2]), digits, unsigned(c[3]));
  return text;
}

}  // namespace

std::string Hex(uint32_t rgba) { return HexOf<uint8_t>(rgba); }

namespace {

template <typename AnyImage>
AnyImage Doubled(const AnyImage& in) {
  AnyImage out;
  out.width = in.width * 2;
  out.height = in.height * 2;
  out.pixels = Scale2xPixels(in.width, in.height, in.pixels);
  return out;
}

}  // namespace

Image Scale2x(const Image& in) { return Doubled(in); }

DeepImage Scale2x(const DeepImage& in) { return Doubled(in); }

namespace {

template <typename AnyImage>
AnyImage Repeated(const AnyImage& in, uint32_t factor) {
  AnyImage out;
  out.width = in.width * factor;
  out.height = in.height * factor;
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      // Integer division maps each output pixel back to its source; with factor 3, output row 7
      // reads input row 2. A factor of 0 gives a 0x0 image, since neither loop runs.
      out.pixels.push_back(in.pixels[size_t{y / factor} * in.width + x / factor]);
    }
  }
  return out;
}

template <typename AnyImage>
AnyImage Cropped(const AnyImage& in, uint32_t x0, uint32_t width) {
  AnyImage out;
  out.width = width;
  out.height = in.height;
  for (uint32_t y = 0; y < in.height; ++y) {
    // Reads columns x0 to x0 + width - 1 of every row, so the caller must keep x0 + width within
    // in.width.
    for (uint32_t x = 0; x < width; ++x) out.pixels.push_back(in.pixels[size_t{y} * in.width + x0 + x]);
  }
  return out;
}

}  // namespace

Image Nearest(const Image& in, uint32_t factor) { return Repeated(in, factor); }

DeepImage Nearest(const DeepImage& in, uint32_t factor) { return Repeated(in, factor); }

namespace {

// The uint64_t overload lets FirstDifference print a DeepImage pixel as four 4-digit channels,
// while Image pixels take the public uint32_t Hex.
std::string Hex(uint64_t rgba) { return HexOf<uint16_t>(rgba); }

template <typename AnyImage>
std::string FirstDifference(const AnyImage& got, const AnyImage& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) +
           ", expected " + std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  // With equal sizes both pixel vectors hold width * height entries, so index i is pixel (i %
  // width, i / width).
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    if (got.pixels[i] != want.pixels[i]) {
      return "pixel (" + std::to_string(i % got.width) + ", " + std::to_string(i / got.width) +
             ") is " + Hex(got.pixels[i]) + ", expected " + Hex(want.pixels[i]);
    }
  }
  return "";
}

}  // namespace

std::string Difference(const Image& got, const Image& want) { return FirstDifference(got, want); }

std::string Difference(const DeepImage& got, const DeepImage& want) {
  return FirstDifference(got, want);
}

Image Crop(const Image& in, uint32_t x0, uint32_t width) { return Cropped(in, x0, width); }

DeepImage Crop(const DeepImage& in, uint32_t x0, uint32_t width) { return Cropped(in, x0, width); }

}  // namespace hosttest
