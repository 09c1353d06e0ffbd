// What of a PNG file reaches the decoder. The chunks that the image needs
// or that its enlargement keeps pass through as they are; every other
// ancillary chunk (text, suggested palettes, EXIF, times, ...) is skipped
// unread, so that nothing in it is inflated, stored or counted; the colour
// profile (iCCP) is taken out here and inflated within a limit, and so is
// an sRGB chunk placed after the palette, which real files have and the
// decoder would drop.
#ifndef QUORVIX_HOST_PNG_CHUNKS_H
#define QUORVIX_HOST_PNG_CHUNKS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "image_source.h"

namespace host {

// A chunk's 4-byte field (its length, its checksum) as PNG stores it:
// most significant byte first.
inline uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The largest colour profile kept; a larger one is dropped with a warning.
constexpr size_t kMaxColourProfile = size_t{4} << 20;

class PngChunkFilter {
 public:
  explicit PngChunkFilter(ImageSource* source) : source_(source) {}

  // The next `length` bytes of the filtered file, all of them or none:
  // 0, or libspng's SPNG_IO_EOF or SPNG_IO_ERROR (errno set).
  int Read(unsigned char* out, size_t length);

  // Whether the file's colour profile was kept: its name and its bytes,
  // inflated, for the caller to move out.
  bool hasProfile() const { return hasProfile_; }
  const std::string& profileName() const { return profileName_; }
  std::string& profile() { return profile_; }
  // An sRGB chunk that came after the palette: its rendering intent.
  bool hasLateSrgb() const { return hasLateSrgb_; }
  uint8_t lateSrgbIntent() const { return lateSrgbIntent_; }
  // Why a profile was dropped; empty if none was.
  const std::string& warning() const { return warning_; }

 private:
  bool NextChunk(int* status);
  bool TakeProfile(uint32_t length, int* status);
  bool TakeLateSrgb(int* status);

  ImageSource* source_;
  bool started_ = false;         // the signature has been passed on
  bool seenImageData_ = false;   // a profile after IDAT is not the image's
  bool seenPalette_ = false;
  unsigned char header_[8] = {};  // a kept chunk's length and type, to pass on
  size_t headerLeft_ = 0;
  uint64_t bodyLeft_ = 0;         // of the kept chunk: data and CRC
  bool hasProfile_ = false;
  bool hasLateSrgb_ = false;
  uint8_t lateSrgbIntent_ = 0;
  std::string profileName_;
  std::string profile_;
  std::string warning_;
};

}  // namespace host

#endif  // QUORVIX_HOST_PNG_CHUNKS_H
