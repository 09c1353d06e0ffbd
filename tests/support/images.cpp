#include "images.h"

#include <string.h>

#include <fstream>
#include <iterator>

#include "frames.h"

namespace hosttest {

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t v;
  memcpy(&v, bytes, 4);
  return v;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Hex(uint32_t rgba) {
  uint8_t b[4];
  memcpy(b, &rgba, 4);
  char text[16];
  snprintf(text, sizeof(text), "#%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  return text;
}

Image Scale2x(const Image& in) {
  Image out;
  out.width = in.width * 2;
  out.height = in.height * 2;
  out.pixels = Scale2xPixels(in.width, in.height, in.pixels);
  return out;
}

DeepImage Scale2x(const DeepImage& in) {
  DeepImage out;
  out.width = in.width * 2;
  out.height = in.height * 2;
  out.pixels = Scale2xPixels(in.width, in.height, in.pixels);
  return out;
}

Image Nearest(const Image& in, uint32_t factor) {
  Image out;
  out.width = in.width * factor;
  out.height = in.height * factor;
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      out.pixels.push_back(in.pixels[size_t{y / factor} * in.width + x / factor]);
    }
  }
  return out;
}

namespace {

// "#rrrrggggbbbbaaaa", for messages.
std::string Hex(uint64_t rgba) {
  uint16_t c[4];
  memcpy(c, &rgba, 8);
  char text[24];
  snprintf(text, sizeof(text), "#%04x%04x%04x%04x", c[0], c[1], c[2], c[3]);
  return text;
}

template <typename AnyImage>
std::string FirstDifference(const AnyImage& got, const AnyImage& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) +
           ", expected " + std::to_string(want.width) + "x" + std::to_string(want.height);
  }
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

Image Crop(const Image& in, uint32_t x0, uint32_t width) {
  Image out;
  out.width = width;
  out.height = in.height;
  for (uint32_t y = 0; y < in.height; ++y) {
    for (uint32_t x = 0; x < width; ++x) out.pixels.push_back(in.pixels[size_t{y} * in.width + x0 + x]);
  }
  return out;
}

}  // namespace hosttest
