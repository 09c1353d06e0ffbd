/*
 * Writes PNGs from a PngSpec through libspng, decodes them back into Image or DeepImage, and edits
 * raw PNG bytes: walking chunks, reading and writing big-endian fields and recomputing CRCs with
 * zlib's crc32. The builders turn a test-pattern Frame of 16-bit codes into a PngSpec of a chosen
 * colour type and depth; palette and grey builders number the codes by first appearance. A test
 * builds a spec, writes it with WritePng and decodes the output, or finds a chunk, alters its
 * bytes and calls FixCrc so that only the intended damage remains.
 */
#include "png_files.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <map>

namespace hosttest {

namespace {

// PNG bytes decoded in libspng's `format` into an image of pixels that size.
template <typename AnyImage>
bool DecodeAs(const std::string& bytes, spng_format format, AnyImage* image) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr;
  size_t size = 0;
  // The size is asked for only once the header has been read; for RGBA8 it is 4 bytes a pixel, one
  // uint32_t, and for RGBA16 8 bytes, one uint64_t, so the division at the resize gives width *
  // height pixels. The context is freed on every path.
  bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, format, &size) == 0;
  if (ok) {
    image->width = ihdr.width;
    image->height = ihdr.height;
    image->colourType = ihdr.color_type;
    image->bitDepth = ihdr.bit_depth;
    image->pixels.resize(size / sizeof(image->pixels[0]));
    ok = spng_decode_image(ctx, image->pixels.data(), size, format, SPNG_DECODE_TRNS) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

}  // namespace

bool DecodePng(const std::string& bytes, Image* image) {
  return DecodeAs(bytes, SPNG_FMT_RGBA8, image);
}

bool ReadPng(const std::string& path, Image* image) { return DecodePng(ReadFile(path), image); }

bool ReadPng16(const std::string& path, DeepImage* image) { return DecodePng16(ReadFile(path), image); }

bool DecodePng16(const std::string& bytes, DeepImage* image) {
  return DecodeAs(bytes, SPNG_FMT_RGBA16, image);
}

bool WritePng(const std::string& path, const PngSpec& spec) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  FILE* file = fopen(path.c_str(), "wb");
  spng_ihdr ihdr = {};
  ihdr.width = spec.width;
  ihdr.height = spec.height;
  ihdr.bit_depth = spec.bitDepth;
  ihdr.color_type = spec.colourType;
  ihdr.interlace_method = spec.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  int err = spng_set_png_file(ctx, file);
  if (err == 0) err = spng_set_ihdr(ctx, &ihdr);
  if (err == 0 && !spec.palette.empty()) {
    spng_plte plte = {};
    spng_trns trns = {};
    plte.n_entries = static_cast<uint32_t>(spec.palette.size());
    for (size_t i = 0; i < spec.palette.size(); ++i) {
      uint8_t b[4];
      memcpy(b, &spec.palette[i], 4);
      // Each palette entry splits by memory order into R, G, B for PLTE and A for tRNS.
      plte.entries[i] = {b[0], b[1], b[2], 0};
      trns.type3_alpha[i] = b[3];
      // tRNS needs entries only up to the last non-opaque one: alphas {255, 128, 255} give 2
      // entries, and an all-opaque palette writes no tRNS at all.
      if (b[3] != 255) trns.n_type3_entries = static_cast<uint32_t>(i + 1);
    }
    err = spng_set_plte(ctx, &plte);
    if (err == 0 && trns.n_type3_entries > 0) err = spng_set_trns(ctx, &trns);
  }
  // The callback runs after IHDR and PLTE are set and before the image is encoded, so it can add
  // metadata chunks; a nonzero return stops the encode.
  if (err == 0 && spec.chunks) err = spec.chunks(ctx);
  if (err == 0) {
    // SPNG_FMT_PNG takes the rows as stored, so they must already be packed at the spec's depth
    // and colour type.
    err = spng_encode_image(ctx, spec.rows.data(), spec.rows.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE);
  }
  spng_ctx_free(ctx);
  // The file is closed in every case, after the context is freed; failure of either the encode or
  // the close gives false.
  return fclose(file) == 0 && err == 0;
}

uint32_t BigEndian32(const std::string& s, size_t at) {
  // The uint8_t casts stop a negative char from sign-extending into the higher bytes.
  return uint32_t{uint8_t(s[at])} << 24 | uint32_t{uint8_t(s[at + 1])} << 16 |
         uint32_t{uint8_t(s[at + 2])} << 8 | uint8_t(s[at + 3]);
}

void PutBigEndian32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = char(v >> (24 - 8 * i));
}

size_t FindChunk(const std::string& png, const char* type) {
  // Skips the 8-byte signature; each chunk is length, type, data and CRC, so the next starts 12 +
  // length bytes on. With HeaderOnlyPng, IHDR is at 8 and, its length being 13, the next chunk
  // would be at 33.
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian32(png, at)) {
    if (png.compare(at + 4, 4, type) == 0) return at;
  }
  return std::string::npos;
}

void FixCrc(std::string* png, size_t chunk) {
  const uint32_t length = BigEndian32(*png, chunk);
  // The CRC covers the type and the data, length + 4 bytes from chunk + 4, and is stored right
  // after the data.
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(png->data() + chunk + 4), length + 4));
  PutBigEndian32(png, chunk + 8 + length, crc);
}

std::string HeaderOnlyPng(uint32_t width, uint32_t height, uint8_t colourType) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  // Width, height, depth, colour type, then zero compression, filter and interlace methods: no
  // interlacing.
  png += std::string(13, '\0');
  PutBigEndian32(&png, 16, width);
  PutBigEndian32(&png, 20, height);
  png[24] = 8;  // bit depth
  png[25] = static_cast<char>(colourType);
  // A CRC placeholder, filled by FixCrc on the chunk at offset 8, for a 33-byte file.
  png += std::string(4, '\0');
  FixCrc(&png, 8);
  return png;
}

std::string ChunkBytes(const std::string& png, const char* type) {
  const size_t at = FindChunk(png, type);
  // From at + 4, length + 8 bytes span the type, the data and the CRC.
  return at == std::string::npos ? "" : png.substr(at + 4, BigEndian32(png, at) + 8);
}

PngSpec Rgba8(const Frame& frame, const std::function<uint32_t(uint16_t)>& colour) {
  PngSpec spec;
  spec.colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spec.width = frame.width;
  spec.height = frame.height;
  for (uint16_t code : frame.pixels) {
    uint8_t b[4];
    const uint32_t c = colour(code);
    memcpy(b, &c, 4);
    spec.rows.insert(spec.rows.end(), b, b + 4);
  }
  return spec;
}

PngSpec Palette(const Frame& frame, uint8_t depth, const std::vector<uint32_t>& palette) {
  PngSpec spec;
  spec.colourType = SPNG_COLOR_TYPE_INDEXED;
  spec.bitDepth = depth;
  spec.width = frame.width;
  spec.height = frame.height;
  spec.palette = palette;
  std::map<uint16_t, uint8_t> index;
  // emplace keeps an existing entry, so the first code seen gets index 0, the next new one 1, and
  // so on.
  for (uint16_t code : frame.pixels) index.emplace(code, static_cast<uint8_t>(index.size()));
  // Rows round up to whole bytes: width 5 at depth 2 is 10 bits, 2 bytes.
  const size_t rowBytes = (size_t{frame.width} * depth + 7) / 8;
  spec.rows.assign(rowBytes * frame.height, 0);
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      const size_t bit = size_t{x} * depth;
      const uint8_t v = index[frame.pixels[size_t{y} * frame.width + x]];
      // Samples fill each byte from its high bits, as PNG packs them: at depth 2, x = 1 starts at
      // bit 2 and shifts left by 8 - 2 - 2 = 4.
      spec.rows[y * rowBytes + bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
    }
  }
  return spec;
}

PngSpec Grey(const Frame& frame, uint8_t depth, bool alpha) {
  PngSpec spec;
  spec.colourType = alpha ? SPNG_COLOR_TYPE_GRAYSCALE_ALPHA : SPNG_COLOR_TYPE_GRAYSCALE;
  spec.bitDepth = depth;
  spec.width = frame.width;
  spec.height = frame.height;
  std::map<uint16_t, uint16_t> index;
  for (uint16_t code : frame.pixels) index.emplace(code, static_cast<uint16_t>(index.size()));
  const uint32_t top = (1u << depth) - 1;
  for (uint32_t y = 0; y < frame.height; ++y) {
    std::vector<uint8_t> row((size_t{frame.width} * depth * (alpha ? 2 : 1) + 7) / 8);
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint16_t n = index[frame.pixels[size_t{y} * frame.width + x]];
      // Multiplying the index by 0x9E37 and masking to the depth spreads neighbouring indices
      // apart: at depth 8, index 1 gives 0x37 and index 2 gives 0x6E. Odd indices are opaque, even
      // ones a third of full alpha.
      const uint32_t grey = (n * 0x9E37u) & top;
      const uint32_t a = n % 2 ? top : top / 3;
      if (depth == 16) {
        uint16_t s[2] = {uint16_t(grey), uint16_t(a)};
        memcpy(&row[x * (alpha ? 4 : 2)], s, alpha ? 4 : 2);
      } else if (depth == 8) {
        row[x * (alpha ? 2 : 1)] = uint8_t(grey);
        if (alpha) row[x * 2 + 1] = uint8_t(a);
      } else {
        // Below 8 bits only the grey sample is packed, as PNG allows grey with alpha only at 8 and
        // 16 bits.
        const size_t bit = size_t{x} * depth;
        row[bit / 8] |= static_cast<uint8_t>(grey << (8 - depth - bit % 8));
      }
    }
    spec.rows.insert(spec.rows.end(), row.begin(), row.end());
  }
  return spec;
}

PngSpec Rgb16(const Frame& frame, bool alpha) {
  PngSpec spec;
  spec.colourType = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  spec.bitDepth = 16;
  spec.width = frame.width;
  spec.height = frame.height;
  for (uint16_t code : frame.pixels) {
    // Channels that differ only in their low byte still read as distinct
    // 16-bit colours; the tool keeps their high bytes.
    const uint16_t s[4] = {uint16_t(code * 3), uint16_t(code ^ 0x00FF), uint16_t(code + 0x1234),
                           uint16_t(code & 1 ? 0xFFFF : 0x7F00 + (code & 0xFF))};
    const uint8_t* b = reinterpret_cast<const uint8_t*>(s);
    // The samples go in host order; without alpha the first 6 bytes drop the fourth sample.
    spec.rows.insert(spec.rows.end(), b, b + (alpha ? 8 : 6));
  }
  return spec;
}

PngSpec Noise(uint32_t side) {
  return Rgba8(MakeFrame(Pattern::kNoise, side, side), [](uint16_t c) {
    // The code's two bytes become red and green and three times the code blue, so the noise's
    // codes give many distinct colours.
    return Rgba(uint8_t(c), uint8_t(c >> 8), uint8_t(c * 3), 255);
  });
}

}  // namespace hosttest
