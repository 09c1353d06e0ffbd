// The image formats the tool reads and writes, as one table: how each is
// named and recognised, and its reader and writer. Everything else (the
// batch, the enlargement) works through this table, so a new format is
// its own file and one row.
#ifndef QUORVIX_HOST_IMAGE_FORMAT_H
#define QUORVIX_HOST_IMAGE_FORMAT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rgba_image.h"

namespace host {

// What an image holds besides its pixels that its enlargement keeps, as
// PNG states it: the palette of an indexed image, and colour and size
// information.
struct ImageExtras {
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
  bool hasPhys = false;     // pixels per unit of the image as read
  uint32_t physX = 0, physY = 0;
  uint8_t physUnit = 0;
};

// An image as read: its frames as a viewer shows them (one for a still
// image), all of one size.
struct InputImage {
  std::vector<RgbaImage> frames;
  std::vector<int> delays;  // an animation's: hundredths of a second per frame
  int loopCount = -1;       // an animation's: -1 none given, 0 for ever
  ImageExtras extras;
};

// Checks an image's size before memory is taken for its pixels: `frames`
// is how many frames are known so far. False (with the error) stops the
// reading.
using SizeCheck = std::function<bool(uint32_t width, uint32_t height, size_t frames,
                                     std::string* error)>;

// Reads one image in two steps, so that its size can be checked, and the
// memory reserved, before the pixels are decoded. Errors say what is
// wrong, without the file name.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  // Reads the file at `path`, or `stream` when it is given (standard
  // input's bytes, which the reader may take), as far as the image's size,
  // asking `check` before each frame's pixels take memory. A format whose
  // frames are only known by reading them (an animation) reads them all.
  virtual bool Open(const std::string& path, std::vector<unsigned char>* stream,
                    const SizeCheck& check, std::string* error) = 0;
  // After Open(): how many frames the image has.
  virtual size_t frames() const = 0;
  // Every frame's pixels, and what the image holds besides.
  virtual bool Decode(InputImage* image, std::string* error) = 0;
};

// An image to write, its rows made on demand.
struct OutputImage {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t frames = 1;
  // Fills row `y` of frame `frame`: `width` RGBA pixels. A writer may ask
  // for a row more than once.
  std::function<void(size_t frame, uint32_t y, uint8_t* rgba)> row;
  bool alpha = true;        // false: every pixel is opaque
  bool ownColours = false;  // every colour is the input's own, so its palette holds them
  // What the input held besides its pixels; its physical size is the
  // input's, which this image is 2^doublings times.
  const ImageExtras* extras = nullptr;
  unsigned doublings = 0;
  std::vector<int> delays;  // an animation's, as read
  int loopCount = -1;
};

struct ImageFormat {
  const char* name;       // in messages: "PNG"
  const char* extension;  // what the names of such files end in, in any case
  bool animated;          // holds several frames, read and written all at once
  uint32_t maxSide;       // pixels a side that the format can hold
  // Whether these first bytes of a file are this format's.
  bool (*sniff)(const unsigned char* head, size_t size);
  std::unique_ptr<ImageReader> (*newReader)();
  // Encodes the image into an open file.
  bool (*write)(FILE* file, const OutputImage& image, std::string* error);
};

// PNG: the format of anything not recognised as another (its reader then
// says what is wrong), of comparison pictures, and the one that any image
// can be made into (--format png, or a stream's output named so).
const ImageFormat& DefaultFormat();

// The format named `name` ("png", in any case), or null.
const ImageFormat* FindFormat(const std::string& name);

// The format whose extension ends `path`, or null.
const ImageFormat* FormatNamedBy(const std::string& path);

// Whether `path` ends in the extension of `format`.
bool NamedAs(const std::string& path, const ImageFormat& format);

// The format of these first bytes of a file, or of the file at `path`;
// DefaultFormat() when none recognises them (or the file cannot be read).
const ImageFormat& FormatOf(const unsigned char* head, size_t size);
const ImageFormat& FormatOfFile(const std::string& path);

// Reads a stream to its end.
bool ReadStream(FILE* stream, std::vector<unsigned char>* data, std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_IMAGE_FORMAT_H
