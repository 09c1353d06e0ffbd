// Writes a batch of pixel-art PNGs for timing quorvix-host's PNG work:
// the test patterns that look like pixel art (a game screen, a sprite,
// few-colour noise, one-pixel lines) at sizes from 16x16 to 1024x1024,
// each as RGBA with transparency, as RGB, as a palette image, and as RGBA
// shaded in bands of rows (more colours than a palette holds).
// Usage: png_batch DIR        (DIR must exist; prints how many files it wrote)
//        png_batch --same A B   whether the PNGs of folder A show the same
//                               pixels (at 16 bits a channel) as those named
//                               alike in B; exit 1 at the first that does not
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "frames.h"
#include "images.h"
#include "png_files.h"

namespace {

using hosttest::PngSpec;

// A colour per code, a fifth of them (the codes' own bits decide which)
// fully transparent when the image has alpha.
uint32_t Colour(uint16_t code, bool alpha) {
  const uint8_t a = alpha && code % 5 == 0 ? 0 : 255;
  return hosttest::Rgba(uint8_t(code >> 8), uint8_t(code), uint8_t(code * 7), a);
}

// RGBA of more colours than a palette holds: each code shaded darker row
// band by row band (8 rows each), as drawn pixel art often is.
PngSpec Shaded(const Frame& frame) {
  PngSpec spec = hosttest::Rgba8(frame, [](uint16_t c) { return Colour(c, true); });
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (size_t i = size_t{y} * frame.width * 4; i < size_t{y + 1} * frame.width * 4; i += 4) {
      for (size_t c = 0; c < 3; ++c) spec.rows[i + c] = uint8_t(spec.rows[i + c] - y / 8);
    }
  }
  return spec;
}

PngSpec Rgb(const Frame& frame) {
  PngSpec spec = hosttest::Rgba8(frame, [](uint16_t c) { return Colour(c, false); });
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < spec.rows.size(); i += 4) rgb.insert(rgb.end(), &spec.rows[i], &spec.rows[i + 3]);
  spec.rows = rgb;
  spec.colourType = SPNG_COLOR_TYPE_TRUECOLOR;
  return spec;
}

// A palette image of the frame's codes, numbered in order of appearance;
// false when they are more than 256.
bool Indexed(const Frame& frame, PngSpec* spec) {
  std::map<uint16_t, size_t> order;
  std::vector<uint32_t> palette;
  for (uint16_t code : frame.pixels) {
    if (order.emplace(code, order.size()).second) palette.push_back(Colour(code, true));
  }
  if (palette.size() > 256) return false;
  *spec = hosttest::Palette(frame, 8, palette);
  return true;
}

// Every file of folder `a` against its namesake in `b`.
int Same(const std::string& a, const std::string& b) {
  DIR* dir = opendir(a.c_str());
  if (dir == nullptr) return 2;
  int compared = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    hosttest::DeepImage x, y;
    if (!hosttest::ReadPng16(a + "/" + name, &x) || !hosttest::ReadPng16(b + "/" + name, &y)) {
      fprintf(stderr, "png_batch: cannot read %s in both folders\n", name.c_str());
      return 1;
    }
    const std::string difference = hosttest::Difference(x, y);
    if (!difference.empty()) {
      fprintf(stderr, "png_batch: %s: %s\n", name.c_str(), difference.c_str());
      return 1;
    }
    ++compared;
  }
  closedir(dir);
  printf("%d images, the same pixels\n", compared);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--same") == 0) return Same(argv[2], argv[3]);
  if (argc != 2) {
    fprintf(stderr, "usage: png_batch DIR | png_batch --same A B\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint32_t sides[] = {16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024};
  const Pattern patterns[] = {Pattern::kPixelArt, Pattern::kSprite, Pattern::kFewColours,
                              Pattern::kDiagonals};
  int written = 0;
  for (uint32_t side : sides) {
    // Square, and half as tall (a strip of sprites).
    for (uint32_t height : {side, side / 2}) {
      for (Pattern pattern : patterns) {
        const Frame frame = MakeFrame(pattern, side, height);
        const std::string stem = dir + "/" + PatternName(pattern) + "-" +
                                 std::to_string(side) + "x" + std::to_string(height);
        PngSpec indexed;
        const std::pair<std::string, PngSpec> files[] = {
            {"-rgba.png", hosttest::Rgba8(frame, [](uint16_t c) { return Colour(c, true); })},
            {"-rgb.png", Rgb(frame)},
            {"-shaded.png", Shaded(frame)},
            {"-palette.png", Indexed(frame, &indexed) ? indexed : PngSpec{}},
        };
        for (const auto& [suffix, spec] : files) {
          if (spec.width == 0) continue;
          if (!hosttest::WritePng(stem + suffix, spec)) {
            fprintf(stderr, "png_batch: cannot write %s%s\n", stem.c_str(), suffix.c_str());
            return 1;
          }
          ++written;
        }
      }
    }
  }
  printf("%d\n", written);
  return 0;
}
