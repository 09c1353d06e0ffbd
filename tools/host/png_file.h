// PNG files through libspng: any colour type and bit depth read as 8-bit
// RGBA, 8-bit RGB or RGBA written row by row, and output files that appear
// only when complete.
#ifndef QUORVIX_HOST_PNG_FILE_H
#define QUORVIX_HOST_PNG_FILE_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

struct spng_ctx;

namespace host {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows without padding
};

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

// An output file written under a temporary name in its own folder and
// renamed over `path` by Commit() ("-" is standard output, written
// directly). Until then `path` is untouched; a
// PendingFile destroyed without Commit() removes its temporary file, and so
// does the handler of SIGINT, SIGTERM and SIGHUP (see InstallSignalCleanup).
class PendingFile {
 public:
  explicit PendingFile(std::string path, bool noReplace = false)
      : path_(std::move(path)), noReplace_(noReplace) {}
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Create(std::string* error);
  FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  // Flushes and closes the temporary file; false if anything failed.
  bool Finish(std::string* error);
  bool Commit(std::string* error);

 private:
  friend bool CommitTogether(PendingFile* first, PendingFile* second, std::string* failed,
                             std::string* error);
  void Discard();

  std::string path_;
  bool noReplace_;  // Commit() fails rather than replace an existing file
  std::string temp_;
  int slot_ = -1;  // in the table the signal handler cleans up
  FILE* file_ = nullptr;
};

// Renames two finished files into place as one result: either both replace
// their paths, or neither path changes. On failure `failed` is the path
// that could not be written.
bool CommitTogether(PendingFile* first, PendingFile* second, std::string* failed,
                    std::string* error);

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every pending
// temporary file and end the process with status 128 + the signal number.
// A write past the file-size limit fails with its error instead of
// killing us.
void InstallSignalCleanup();

}  // namespace host

#endif  // QUORVIX_HOST_PNG_FILE_H
