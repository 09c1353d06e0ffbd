// PNG files as the host tests and the image fuzzers write and read them,
// through libspng directly: any colour type and depth made from a test
// pattern, read back as RGBA, and chunks found and damaged byte by byte.
#ifndef QUORVIX_SUPPORT_PNG_FILES_H
#define QUORVIX_SUPPORT_PNG_FILES_H

#include <spng.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "frames.h"
#include "images.h"

namespace hosttest {

// Decodes a PNG file, or PNG bytes, as RGBA (16-bit channels to their high
// byte, transparency applied), keeping its colour type.
bool ReadPng(const std::string& path, Image* image);
bool DecodePng(const std::string& bytes, Image* image);

// Decodes a PNG file, or PNG bytes, at 16 bits a channel (8-bit ones
// widened).
bool ReadPng16(const std::string& path, DeepImage* image);
bool DecodePng16(const std::string& bytes, DeepImage* image);

// A PNG as stored: colour type, bit depth and packed rows (16-bit samples in
// host order, as libspng takes them), with a palette and its alpha if any.
struct PngSpec {
  uint8_t colourType = SPNG_COLOR_TYPE_TRUECOLOR;
  uint8_t bitDepth = 8;
  bool interlaced = false;  // Adam7
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rows;
  std::vector<uint32_t> palette;  // RGBA; alpha below 255 goes into tRNS
  std::function<int(spng_ctx*)> chunks;  // adds metadata, if set
};

// Encodes a PNG file as `spec` says.
bool WritePng(const std::string& path, const PngSpec& spec);

// The 32-bit big-endian number at `at`, and writing one there.
uint32_t BigEndian32(const std::string& s, size_t at);
void PutBigEndian32(std::string* s, size_t at, uint32_t v);

// Offset of the chunk of this type (its length field), or npos.
size_t FindChunk(const std::string& png, const char* type);

// Recomputes a chunk's CRC after its data was edited, so that the file is
// damaged only where the test means it to be.
void FixCrc(std::string* png, size_t chunk);

// A PNG that is only a header: signature and IHDR, no image data.
std::string HeaderOnlyPng(uint32_t width, uint32_t height, uint8_t colourType);

// A file's bytes from one chunk: its type, data and CRC ("" if absent).
std::string ChunkBytes(const std::string& png, const char* type);

// An image of a test pattern's few 16-bit codes, each given a colour.
PngSpec Rgba8(const Frame& frame, const std::function<uint32_t(uint16_t)>& colour);

// Palette images of any depth: the codes numbered in order of appearance.
PngSpec Palette(const Frame& frame, uint8_t depth, const std::vector<uint32_t>& palette);

// Grey images of 1 to 16 bits, with or without alpha, from the codes' bits.
PngSpec Grey(const Frame& frame, uint8_t depth, bool alpha);

PngSpec Rgb16(const Frame& frame, bool alpha);

// An opaque square of noise: many colours, slow to encode.
PngSpec Noise(uint32_t side);

}  // namespace hosttest

#endif  // QUORVIX_SUPPORT_PNG_FILES_H
