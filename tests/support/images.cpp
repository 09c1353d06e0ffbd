#include "images.h"

#include <string.h>

#include <fstream>
#include <iterator>
#include <map>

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
  std::map<uint32_t, uint16_t> numbers;
  std::vector<uint32_t> colours;
  Frame frame;
  frame.width = in.width;
  frame.height = in.height;
  for (uint32_t p : in.pixels) {
    auto it = numbers.emplace(p, static_cast<uint16_t>(colours.size())).first;
    if (it->second == colours.size()) colours.push_back(p);
    frame.pixels.push_back(it->second);
  }
  const Frame doubled = Scale2xFrame(frame);
  Image out;
  out.width = doubled.width;
  out.height = doubled.height;
  for (uint16_t n : doubled.pixels) out.pixels.push_back(colours[n]);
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

std::string Difference(const Image& got, const Image& want) {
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
