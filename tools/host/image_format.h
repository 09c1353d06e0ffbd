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

#include "image_source.h"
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
  std::string iccpProfile;  // uncompressed; held once, and moved, never copied
  bool hasPhys = false;     // pixels per unit of the image as read
  uint32_t physX = 0, physY = 0;
  uint8_t physUnit = 0;
};

// What a reader asks before it takes memory or does work for an image. A
// false answer (with the error) stops the reading.
struct ReadChecks {
  // Once the image's size and bits a channel (8 or 16) are known, before
  // memory is taken for it.
  std::function<bool(uint32_t width, uint32_t height, unsigned depth, std::string* error)> size;
  // Before each frame is decoded, with the pixels decoding it takes (a
  // frame larger than the image counts its own).
  std::function<bool(uint64_t pixels, std::string* error)> frame;
};

enum class ReadStatus { kFrame, kEnd, kFailed };

// Reads one image, a frame at a time, so that its size can be checked
// before its pixels take memory and only one frame is held at once.
// Errors say what is wrong, without the file name.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  // Reads `source` as far as the image's size and what it holds besides
  // its pixels, asking `checks.size` before anything large is allocated.
  virtual bool Open(ImageSource* source, const ReadChecks& checks, std::string* error) = 0;
  // The next frame as a viewer shows it, all of the image's size, and how
  // long it shows (hundredths of a second; 0 for a still image). The frame
  // is the reader's, valid until the next call. kEnd after the last one.
  virtual ReadStatus NextFrame(const RgbaImage** frame, int* delay, std::string* error) = 0;

  // What the image holds besides its pixels, known after Open().
  ImageExtras& extras() { return extras_; }
  // An animation's loop count: -1 none given, 0 for ever.
  int loopCount() const { return loopCount_; }
  // What was dropped or mended while reading, one line each.
  const std::vector<std::string>& warnings() const { return warnings_; }

 protected:
  ImageExtras extras_;
  int loopCount_ = -1;
  std::vector<std::string> warnings_;
};

// Fills row `y` of a frame: the image's width of RGBA pixels. A writer may
// ask for a row more than once.
using RowSource = std::function<void(uint32_t y, uint8_t* rgba)>;

// What every frame of an image to write shares.
struct OutputImage {
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned depth = 8;  // bits a channel of the rows (RgbaImage's)
  size_t frames = 1;
  bool alpha = true;        // false: every pixel of every frame is opaque
  bool ownColours = false;  // every colour is the input's own, so its palette holds them
  // Every colour that the frames show (RGBA), when they were counted
  // beforehand (null: not known, or too many): one colour table may then
  // serve them all.
  const std::vector<uint32_t>* colours = nullptr;
  // What the input held besides its pixels; its physical size is the
  // input's, which this image is 2^doublings times.
  const ImageExtras* extras = nullptr;
  unsigned doublings = 0;
  int loopCount = -1;  // an animation's, as read
};

// Writes one image into an open file, a frame at a time.
class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  virtual bool Start(FILE* file, const OutputImage& image, std::string* error) = 0;
  // The next frame's rows, and how long it shows.
  virtual bool AddFrame(const RowSource& rows, int delay, std::string* error) = 0;
  virtual bool Finish(std::string* error) = 0;

  // After a failure: whether it was the image that this format cannot hold
  // (too many colours, too large), which is told as the input's, rather
  // than the file that could not be written.
  bool refusedImage() const { return refusedImage_; }

 protected:
  bool refusedImage_ = false;
};

struct ImageFormat {
  const char* name;       // in messages: "PNG"
  const char* extension;  // what the names of such files end in, in any case
  bool animated;          // may hold several frames
  bool deep;              // holds 16 bits a channel
  uint32_t maxSide;       // pixels a side that the format can hold
  // Whether these first bytes of a file are this format's.
  bool (*sniff)(const unsigned char* head, size_t size);
  std::unique_ptr<ImageReader> (*newReader)();
  std::unique_ptr<ImageWriter> (*newWriter)();
};

// PNG: the format of a file not recognised as another (its reader then
// says what is wrong), of comparison pictures, and the one that any image
// can be made into (--format png, or a stream's output named so).
const ImageFormat& DefaultFormat();

// The format named `name` ("png", in any case), or null.
const ImageFormat* FindFormat(const std::string& name);

// The format whose extension ends `path`, or null.
const ImageFormat* FormatNamedBy(const std::string& path);

// Whether `path` ends in the extension of `format`.
bool NamedAs(const std::string& path, const ImageFormat& format);

// The format an image of format `in` is written in to `output`: the one
// asked for (`convertTo`, if not null), else the default format if
// `output` is named so (any still image can be made into it, a GIF named
// .png in a batch), else the input's own.
const ImageFormat& OutputFormat(const ImageFormat& in, const std::string& output,
                                const ImageFormat* convertTo);

// The format whose signature these first bytes of a file are, or null.
const ImageFormat* RecognisedFormat(const unsigned char* head, size_t size);

// The format of the regular file at `path`, by its first bytes; null when
// they are no format's, or it is not a regular file or cannot be read.
// Never waits on a FIFO.
const ImageFormat* FormatOfFile(const std::string& path);

// "PNG or GIF", for messages.
std::string FormatNames();

}  // namespace host

#endif  // QUORVIX_HOST_IMAGE_FORMAT_H
