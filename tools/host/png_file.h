// PNG files through libspng: any colour type and bit depth read as 8-bit
// RGBA, 8-bit RGB or RGBA written row by row.
#ifndef QUORVIX_HOST_PNG_FILE_H
#define QUORVIX_HOST_PNG_FILE_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "rgba_image.h"

struct spng_ctx;

namespace host {

// What a PNG holds besides its pixels that its enlargement keeps: the
// palette of an indexed image, and colour and size information.
struct PngExtras {
  // Indexed images: the palette as RGBA (tRNS applied), how many entries
  // tRNS gave an alpha, and the bit depth of the indices. Empty otherwise.
  std::vector<uint32_t> palette;
  uint32_t paletteAlphas = 0;
  uint8_t paletteDepth = 8;

  bool hasSrgb = false;
  uint8_t srgbIntent = 0;
  bool hasGama = false;
  uint32_t gama = 0;
  bool hasChrm = false;
  uint32_t chrm[8] = {};  // white x, y, red x, y, green x, y, blue x, y
  bool hasIccp = false;
  std::string iccpName;
  std::string iccpProfile;  // uncompressed
  bool hasPhys = false;     // pixels per unit, scaled with the image
  uint32_t physX = 0, physY = 0;
  uint8_t physUnit = 0;
};

// Reads a PNG in two steps, so that its size can be checked before any
// pixel memory is taken. Errors say what is wrong, without the file name.
class PngReader {
 public:
  PngReader() = default;
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Opens the file and reads its header; "-" reads a PNG stream from
  // standard input, or takes `data` when given (a stream read already).
  bool Open(const std::string& path, std::string* error,
            std::vector<unsigned char>* data = nullptr);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // Decodes every pixel as 8-bit RGBA: palette and transparency applied,
  // grey expanded, 16-bit channels reduced to their high byte.
  bool Decode(RgbaImage* image, std::string* error);

  // After Decode(): the palette and metadata to carry over.
  const PngExtras& extras() const { return extras_; }

 private:
  void ReadExtras();

  PngExtras extras_;
  FILE* file_ = nullptr;
  std::vector<unsigned char> buffer_;  // standard input's bytes
  spng_ctx* ctx_ = nullptr;
  long fileSize_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Reads a stream to its end.
bool ReadStream(FILE* stream, std::vector<unsigned char>* data, std::string* error);

// Fills one output row of `width` RGBA pixels (4 bytes each).
using RowSource = std::function<void(uint32_t y, uint8_t* rgba)>;

// Encodes an 8-bit PNG into an open file, one row at a time; with
// `alpha` false the image is stored as RGB and the rows' alpha is dropped.
// `extras`, if given, adds its metadata; with `indexed` the image is
// stored with its palette, and every row colour must be in it.
bool WritePng(FILE* file, uint32_t width, uint32_t height, bool alpha,
              const RowSource& row, std::string* error, const PngExtras* extras = nullptr,
              bool indexed = false);

}  // namespace host

#endif  // QUORVIX_HOST_PNG_FILE_H
