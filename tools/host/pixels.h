// Turning RGBA images into frames of 16-bit pixels and back.
#ifndef QUORVIX_HOST_PIXELS_H
#define QUORVIX_HOST_PIXELS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "rgba_image.h"

namespace host {

enum class PixelMode {
  // Each distinct RGBA colour, at the image's full depth, gets its own
  // 16-bit code. The module only compares pixels for equality, so the
  // result maps back to exactly the enlargement of the true-colour image,
  // alpha included. (An image of more colours than codes is coded a band
  // of rows at a time: see coded_enlargement.h.)
  kExact,
  // What a 16-bit host shows: 5-6-5 bits of colour, the image composited
  // over black (such a frame has no alpha).
  kRgb565,
  // 5-5-5 bits of colour and the top bit as a 1-bit alpha (1-5-5-5): pixels
  // with alpha below 128 become one fully transparent code.
  kRgb555,
};

// The codes exact mode has: a colour more than this many holds is coded
// in bands.
constexpr size_t kMaxCodes = size_t{1} << 16;

// A frame of 16-bit pixels, rows without padding.
struct Frame16 {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint16_t> pixels;
};

class PixelCoder {
 public:
  // With `clearTransparent`, exact mode takes every fully transparent pixel
  // as one colour (the first such colour in the image), whatever colour
  // values hide under its zero alpha.
  explicit PixelCoder(PixelMode mode, bool clearTransparent = false)
      : mode_(mode), clearTransparent_(clearTransparent) {}

  // Codes `count` rows of `image` from row `first`, as many whole rows as
  // the codes can tell apart, and returns how many that is: `frame` holds
  // them, and this coder their colours. Only exact mode stops early.
  uint32_t EncodeRows(const RgbaImage& image, uint32_t first, uint32_t count, Frame16* frame);

  // Whether every pixel of `frame` is a code this coder gave out. A module
  // that only copies pixels passes; anything else cannot be mapped back.
  bool Covers(const Frame16& frame) const;

  // Back to RGBA, `count` pixels at `depth` bits a channel (8 takes a
  // 16-bit colour's high bytes). Codes that Covers() would reject come out
  // transparent black.
  void Decode(const uint16_t* codes, size_t count, uint8_t* rgba, unsigned depth = 8) const;

  // Exact mode: every colour coded, as 8-bit RGBA bytes in a uint32_t;
  // empty for a 16-bit image or a lossy mode.
  std::vector<uint32_t> Colours() const;

  // With `clearTransparent`: the colour every fully transparent pixel
  // takes, when it is known beforehand (else the first one coded).
  void SetClearColour(uint64_t colour) {
    haveClear_ = true;
    clear_ = colour;
  }

  // Whether decoded pixels can be other than opaque (else RGB output will do).
  bool HasAlpha() const { return alpha_; }

  // The colour (RGBA bytes as a uint32_t) that this mode turns the pixel
  // `rgba` into, coded and decoded; exact mode keeps it as it is.
  static uint32_t Shown(PixelMode mode, const uint8_t* rgba);

 private:
  PixelMode mode_;
  bool clearTransparent_;
  unsigned depth_ = 8;             // of the image coded
  bool haveClear_ = false;         // --clear-transparent: the colour all alpha-0 pixels take
  uint64_t clear_ = 0;
  std::vector<uint64_t> palette_;  // exact mode: code -> the pixel's bytes
  bool alpha_ = false;
};

}  // namespace host

#endif  // QUORVIX_HOST_PIXELS_H
