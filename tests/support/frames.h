// Frames to scale, made from a pattern, a size and a seed (the one pixel-art
// frame generator of the tests, the fuzzer, the benchmarks and quorvix-host's
// validator and bench), and the Scale2x enlargement of a whole frame computed
// the plain two-dimensional way, independently of the module's kernels and
// its row-by-row walk.
#ifndef QUORVIX_SUPPORT_FRAMES_H
#define QUORVIX_SUPPORT_FRAMES_H

#include <stdint.h>

#include <string>
#include <vector>

struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint16_t> pixels;  // row-major, no padding
};

// The 2x image of pixels of any type, compared only for equality, by the
// rule's 2x2 table: B above, D left, F right, H below. Beyond the frame
// the edge pixel repeats.
template <typename Pixel>
std::vector<Pixel> Scale2xPixels(uint32_t width, uint32_t height, const std::vector<Pixel>& src) {
  const auto at = [&](int64_t x, int64_t y) {
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    return src[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
  };
  const size_t outWidth = size_t{width} * 2;
  std::vector<Pixel> out(outWidth * height * 2);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Pixel b = at(x, int64_t{y} - 1), d = at(int64_t{x} - 1, y);
      const Pixel e = at(x, y), f = at(x + 1, y), h = at(x, y + 1);
      Pixel* top = &out[size_t{2 * y} * outWidth + 2 * x];
      Pixel* bottom = top + outWidth;
      top[0] = (d == b && h != b && f != b) ? b : e;
      top[1] = (f == b && h != b && d != b) ? b : e;
      bottom[0] = (d == h && b != h && f != h) ? h : e;
      bottom[1] = (f == h && b != h && d != h) ? h : e;
    }
  }
  return out;
}

inline Frame Scale2xFrame(const Frame& src) {
  Frame out;
  out.width = src.width * 2;
  out.height = src.height * 2;
  out.pixels = Scale2xPixels(src.width, src.height, src.pixels);
  return out;
}

// Small deterministic generator, the same on every platform.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }

 private:
  uint32_t state_;
};

enum class Pattern {
  kFewColours,  // three colours at random: equal neighbours everywhere
  kOneBitApart, // values that differ in a single bit
  kNoise,       // all 16 bits random: hardly any equal neighbours
  kFlat,        // one colour
  kDiagonals,   // one-pixel lines both ways over a background
  kSprite,      // flat areas with a blocky outlined shape and a lone dot
  kPixelArt,    // a game screen: sky bands, bricks, round sprites, lines, text
  kBitPairs,    // one colour and, beside it, colours that differ from it in a
                // single bit, every one of the 16 bits in turn
};

inline const char* PatternName(Pattern p) {
  switch (p) {
    case Pattern::kFewColours: return "FewColours";
    case Pattern::kOneBitApart: return "OneBitApart";
    case Pattern::kNoise: return "Noise";
    case Pattern::kFlat: return "Flat";
    case Pattern::kDiagonals: return "Diagonals";
    case Pattern::kSprite: return "Sprite";
    case Pattern::kPixelArt: return "PixelArt";
    case Pattern::kBitPairs: return "BitPairs";
  }
  return "?";
}

inline const Pattern kAllPatterns[] = {Pattern::kFewColours, Pattern::kOneBitApart,
                                       Pattern::kNoise,      Pattern::kFlat,
                                       Pattern::kDiagonals,  Pattern::kSprite,
                                       Pattern::kPixelArt,   Pattern::kBitPairs};

// The game screen of Pattern::kPixelArt: flat sky bands with dithered seams
// over a brick ground, then outlined round sprites with a highlight,
// diagonal lines both ways and rows of small glyphs, placed at random. Seed
// 1 draws the screen that the benchmarks have always measured.
inline void DrawPixelArt(Frame* f, uint32_t seed) {
  const uint32_t w = f->width, h = f->height;
  if (w == 0 || h == 0) return;
  auto put = [f](int64_t x, int64_t y, uint16_t v) {
    if (x >= 0 && y >= 0 && x < f->width && y < f->height) {
      f->pixels[static_cast<size_t>(y) * f->width + static_cast<size_t>(x)] = v;
    }
  };
  Lcg rng(12344 + seed);
  auto next = [&rng](uint32_t n) { return rng.Next() % n; };
  const uint16_t sky[4] = {0x5D9F, 0x6DDF, 0x7E1F, 0x8E5F};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint16_t v;
      if (y < h / 2) {
        const uint32_t band = y * 8 / h;  // 0..3
        const bool seam = band < 3 && (y + 1) * 8 / h != band;
        v = sky[seam && (x + y) % 2 ? band + 1 : band];  // checker dither
      } else {
        const uint32_t ty = (y - h / 2) % 16, tx = (x + (((y - h / 2) / 8) % 2) * 8) % 16;
        v = (ty % 8 == 0 || tx == 0) ? 0x8410 : 0xB2A4;  // mortar, brick
      }
      f->pixels[size_t{y} * w + x] = v;
    }
  }
  for (uint32_t s = 0; s < w * h / 2048 + 1; ++s) {
    const int64_t cx = next(w), cy = next(h), r = 4 + next(9);
    const uint16_t fill = static_cast<uint16_t>((0xF800 >> (next(3) * 5)) | 0x0010);
    for (int64_t dy = -r - 1; dy <= r + 1; ++dy) {
      for (int64_t dx = -r - 1; dx <= r + 1; ++dx) {
        const int64_t d = dx * dx + dy * dy;
        if (d <= r * r) put(cx + dx, cy + dy, fill);
        else if (d <= (r + 1) * (r + 1)) put(cx + dx, cy + dy, 0x0000);
      }
    }
    put(cx - r / 2, cy - r / 2, 0xFFFF);
  }
  for (uint32_t l = 0; l < w / 64 + 1; ++l) {
    const int64_t x0 = next(w), y0 = next(h), length = 20 + next(60), dir = next(2) ? 1 : -1;
    for (int64_t i = 0; i < length; ++i) put(x0 + i, y0 + dir * i, 0x07E0);
  }
  for (uint32_t row = 0; row < h / 60 + 1; ++row) {
    const int64_t y0 = 4 + int64_t{row} * 9 * 6;
    for (int64_t x0 = 4; x0 + 3 < w / 2; x0 += 4) {
      const uint32_t glyph = next(1u << 15);  // 3x5 bits
      for (int b = 0; b < 15; ++b) {
        if (glyph >> b & 1) put(x0 + b % 3, y0 + b / 3, 0xFFE0);
      }
    }
  }
}

inline Frame MakeFrame(Pattern pattern, uint32_t width, uint32_t height, uint32_t seed = 1) {
  Frame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(size_t{width} * height);
  if (pattern == Pattern::kPixelArt) {
    DrawPixelArt(&f, seed);
    return f;
  }
  Lcg rng(seed * 2654435761u + width * 31u + height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t v = 0;
      switch (pattern) {
        case Pattern::kFewColours: v = static_cast<uint16_t>(0x1234 + (rng.Next() % 3) * 0x1111); break;
        case Pattern::kOneBitApart: v = static_cast<uint16_t>(0x8000 >> (rng.Next() % 2 * 15)); break;
        case Pattern::kNoise: v = static_cast<uint16_t>(rng.Next()); break;
        case Pattern::kFlat: v = 0x7C1F; break;
        case Pattern::kDiagonals: v = ((x + y) % 7 == 0 || (x + 2 * height - y) % 9 == 0) ? 0xFFFF : 0x0000; break;
        case Pattern::kPixelArt: break;  // drawn above
        case Pattern::kBitPairs: {
          // Which bit a pixel may differ in moves along the rows and down,
          // and with the seed, so that any frame of 16 pixels or more (and
          // frames of every size over 16 seeds) holds pairs one bit apart
          // in each bit: a module that compares fewer bits draws another
          // image.
          const uint32_t bit = (seed + x + 5 * y) % 16;
          v = static_cast<uint16_t>(rng.Next() % 2 ? 0x6B5A : 0x6B5A ^ (1u << bit));
          break;
        }
        case Pattern::kSprite: {
          const bool inside = x % 16 >= 3 && x % 16 < 12 && y % 12 >= 2 && y % 12 < 10;
          const bool rim = inside && (x % 16 == 3 || x % 16 == 11 || y % 12 == 2 || y % 12 == 9);
          v = rim ? 0x0001 : inside ? 0xF800 : 0x03E0;
          if (x % 16 == 7 && y % 12 == 5) v = 0x001F;
          break;
        }
      }
      f.pixels[size_t{y} * width + x] = v;
    }
  }
  // One-bit-apart frames: keep only two neighbouring values, so equal and
  // nearly-equal pixels sit side by side.
  if (pattern == Pattern::kOneBitApart) {
    for (auto& p : f.pixels) p = p == 0x8000 ? 0x4A52 : 0x4A53;
  }
  return f;
}

#endif  // QUORVIX_SUPPORT_FRAMES_H
