/*
 * Turns rows of RGBA pixels, at 8 or 16 bits per channel, into a frame's 16-bit codes and turns
 * codes back into pixels. In the exact mode each distinct colour gets a palette index. The palette
 * is built by EncodeRows and kept in the coder, so Decode reads codes from the latest EncodeRows.
 * The lossy modes pack the colour into the code itself: RGB565 with alpha premultiplied, or a form
 * with one alpha bit and 5-bit channels.
 */
#include "pixels.h"

#include <string.h>

#include <unordered_map>

namespace host {
namespace {

// 8-bit channel to `bits` bits, rounded, and back by repeating the top bits.
inline uint32_t Narrow(uint32_t v, int bits) {
  const uint32_t top = (1u << bits) - 1;
  // Rounds to the nearest level: 255 at 5 bits gives 31, and 128 gives (3840 + 127) / 255 = 15.
  return (v * top + 127) / 255;
}
inline uint8_t Widen(uint32_t v, int bits) {
  // 31 at 5 bits gives 248 | 7 = 255, so full intensity survives the round trip; bits must be at
  // least 4.
  return static_cast<uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

// The 16-bit code of a pixel in a lossy mode.
uint16_t LossyCode(PixelMode mode, const uint8_t* px) {
  uint32_t r = px[0], g = px[1], b = px[2];
  const uint32_t a = px[3];
  if (mode == PixelMode::kRgb565) {
    // Alpha is multiplied in, so a fully transparent pixel codes as black.
    r = (r * a + 127) / 255;
    g = (g * a + 127) / 255;
    b = (b * a + 127) / 255;
    return static_cast<uint16_t>(Narrow(r, 5) << 11 | Narrow(g, 6) << 5 | Narrow(b, 5));
  }
  if (a < 128) return 0;  // every transparent pixel is the same
  // Bit 15 marks an opaque pixel; every pixel with alpha below 128 codes as 0.
  return static_cast<uint16_t>(0x8000 | Narrow(r, 5) << 10 | Narrow(g, 5) << 5 | Narrow(b, 5));
}

// A lossy mode's code back to RGBA.
void LossyColour(PixelMode mode, uint32_t c, uint8_t* rgba) {
  if (mode == PixelMode::kRgb565) {
    rgba[0] = Widen(c >> 11, 5);
    rgba[1] = Widen((c >> 5) & 0x3F, 6);
    rgba[2] = Widen(c & 0x1F, 5);
    // RGB565 keeps no alpha, so every decoded pixel is opaque.
    rgba[3] = 255;
  } else if (c & 0x8000) {
    rgba[0] = Widen((c >> 10) & 0x1F, 5);
    rgba[1] = Widen((c >> 5) & 0x1F, 5);
    rgba[2] = Widen(c & 0x1F, 5);
    rgba[3] = 255;
  } else {
    // A code without bit 15 is transparent black.
    memset(rgba, 0, 4);
  }
}

// A 16-bit pixel (four host-endian uint16_t) as 8-bit RGBA: each
// channel's high byte.
inline void HighBytes(const uint8_t* px, uint8_t* rgba) {
  for (int c = 0; c < 4; ++c) {
    uint16_t v;
    // memcpy reads the channel in host byte order at any alignment.
    memcpy(&v, px + 2 * c, 2);
    rgba[c] = static_cast<uint8_t>(v >> 8);
  }
}

// 8-bit RGBA as 16-bit channels, each byte repeated (0xAB to 0xABAB).
inline void Widen16(const uint8_t* rgba, uint8_t* px) {
  for (int c = 0; c < 4; ++c) {
    // 0xAB * 257 = 0xABAB.
    const uint16_t v = static_cast<uint16_t>(rgba[c] * 257);
    memcpy(px + 2 * c, &v, 2);
  }
}

}  // namespace

uint32_t PixelCoder::EncodeRows(const RgbaImage& image, uint32_t first, uint32_t count,
                                Frame16* frame) {
  const unsigned depth = image.depth;
  const size_t size = PixelSize(depth);
  const size_t width = image.width;
  depth_ = depth;
  frame->width = image.width;
  frame->height = count;
  frame->pixels.resize(width * count);
  // Starts at row `first` of the image; the result is the number of rows coded, and the frame's
  // height matches it.
  const uint8_t* px = image.rgba.data() + size_t{first} * width * size;
  uint16_t* out = frame->pixels.data();
  alpha_ = false;

  if (mode_ != PixelMode::kExact) {
    for (size_t i = 0; i < width * count; ++i, px += size) {
      uint8_t narrow[4];
      const uint8_t* p8 = px;
      if (depth == 16) {
        HighBytes(px, narrow);
        p8 = narrow;
      }
      out[i] = LossyCode(mode_, p8);
      // Only the 1-bit-alpha mode records transparency; RGB565 never sets alpha_.
      alpha_ = alpha_ || (mode_ == PixelMode::kRgb555 && p8[3] < 128);
    }
    return count;
  }

  std::unordered_map<uint64_t, uint16_t> codes;
  palette_.clear();
  // The palette starts empty on each call, while clear_ and haveClear_ carry over between calls.
  uint64_t last = 0;
  uint16_t lastCode = 0;
  bool any = false;
  for (uint32_t row = 0; row < count; ++row) {
    const size_t mark = palette_.size();
    for (size_t x = 0; x < width; ++x, px += size, ++out) {
      uint64_t colour = 0;
      // The pixel's raw 4 or 8 bytes, host order; the upper bytes stay zero at 8 bits.
      memcpy(&colour, px, size);
      if (clearTransparent_ && Transparent(px, depth)) {
        if (!haveClear_) clear_ = colour;
        haveClear_ = true;
        // With clearTransparent_, every transparent pixel takes the first transparent colour seen,
        // so they share one code.
        colour = clear_;
      }
      if (any && colour == last) {  // runs of one colour are the common case
        *out = lastCode;
        continue;
      }
      auto found = codes.find(colour);
      if (found == codes.end()) {
        if (palette_.size() == kMaxCodes) {
          // This row does not fit: the rows before it are what is coded.
          palette_.resize(mark);
          alpha_ = false;
          for (uint64_t kept : palette_) {
            alpha_ = alpha_ || !Opaque(reinterpret_cast<const uint8_t*>(&kept), depth);
          }
          frame->height = row;
          frame->pixels.resize(width * row);
          return row;
        }
        found = codes.emplace(colour, static_cast<uint16_t>(palette_.size())).first;
        palette_.push_back(colour);
        alpha_ = alpha_ || !Opaque(px, depth);
      }
      last = colour;
      lastCode = found->second;
      any = true;
      *out = lastCode;
    }
  }
  return count;
}

bool PixelCoder::Covers(const Frame16& frame) const {
  if (mode_ != PixelMode::kExact) return true;
  for (uint16_t c : frame.pixels) {
    // Every code must index the current palette; lossy codes always decode.
    if (c >= palette_.size()) return false;
  }
  return true;
}

void PixelCoder::Decode(const uint16_t* codes, size_t count, uint8_t* rgba, unsigned depth) const {
  const size_t size = PixelSize(depth);
  if (mode_ != PixelMode::kExact) {
    for (size_t i = 0; i < count; ++i, rgba += size) {
      uint8_t px[4];
      LossyColour(mode_, codes[i], px);
      if (depth == 16) {
        Widen16(px, rgba);
      } else {
        memcpy(rgba, px, 4);
      }
    }
    return;
  }
  const uint64_t* palette = palette_.data();
  const size_t colours = palette_.size();
  // depth_ is the depth the palette was built at, so its entries copy straight out.
  if (depth == depth_) {  // the common case: each pixel as it was
    for (size_t i = 0; i < count; ++i, rgba += size) {
      if (codes[i] < colours) {
        memcpy(rgba, &palette[codes[i]], size);
      } else {
        // A code past the palette gives a zero pixel, here and below.
        memset(rgba, 0, size);
      }
    }
    return;
  }
  for (size_t i = 0; i < count; ++i, rgba += size) {
    if (codes[i] >= colours) {
      memset(rgba, 0, size);
      continue;
    }
    const uint8_t* px = reinterpret_cast<const uint8_t*>(&palette[codes[i]]);
    // The stored pixels are 16-bit, so the high bytes are kept; otherwise 8-bit entries are
    // widened.
    if (depth == 8) {
      HighBytes(px, rgba);
    } else {
      Widen16(px, rgba);
    }
  }
}

std::vector<uint32_t> PixelCoder::Colours() const {
  std::vector<uint32_t> colours;
  // Only an exact 8-bit palette has 32-bit colours: each entry's four bytes in host order.
  if (mode_ != PixelMode::kExact || depth_ != 8) return colours;
  colours.reserve(palette_.size());
  for (uint64_t colour : palette_) colours.push_back(static_cast<uint32_t>(colour));
  return colours;
}

// The 8-bit RGBA colour as the mode shows it after coding and decoding; in the exact mode this is
// the input unchanged.
uint32_t PixelCoder::Shown(PixelMode mode, const uint8_t* rgba) {
  uint8_t shown[4];
  if (mode == PixelMode::kExact) {
    memcpy(shown, rgba, 4);
  } else {
    LossyColour(mode, LossyCode(mode, rgba), shown);
  }
  uint32_t colour;
  memcpy(&colour, shown, 4);
  return colour;
}

}  // namespace host
