#include "png_chunks.h"

#include <errno.h>
#include <spng.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "size_plan.h"

namespace host {
namespace {

// Ancillary chunks that reach the decoder: transparency, and the colour
// and size information the output keeps. Critical chunks always do (an
// unknown one is the decoder's to refuse).
bool Kept(const unsigned char* type) {
  if ((type[0] & 0x20) == 0) return true;
  for (const char* kept : {"tRNS", "gAMA", "cHRM", "sRGB", "pHYs"}) {
    if (memcmp(type, kept, 4) == 0) return true;
  }
  return false;
}

// A name as PNG allows it (what an encoder checks again): 1 to 79
// printable Latin-1 characters, no space at either end or two together.
bool ValidName(const unsigned char* name, size_t size) {
  if (size == 0 || size > 79 || name[0] == ' ' || name[size - 1] == ' ') return false;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = name[i];
    if (!((c >= 32 && c <= 126) || c >= 161) || (c == ' ' && name[i + 1] == ' ')) return false;
  }
  return true;
}

}  // namespace

int PngChunkFilter::Read(unsigned char* out, size_t length) {
  if (!started_) {
    // The signature, passed on as it is.
    started_ = true;
    headerLeft_ = 0;
    bodyLeft_ = 8;
  }
  while (length > 0) {
    if (headerLeft_ > 0) {
      const size_t n = std::min(length, headerLeft_);
      memcpy(out, header_ + sizeof(header_) - headerLeft_, n);
      out += n;
      length -= n;
      headerLeft_ -= n;
      continue;
    }
    if (bodyLeft_ > 0) {
      const size_t want = size_t(std::min<uint64_t>(length, bodyLeft_));
      errno = 0;
      const size_t n = source_->Read(out, want);
      if (n != want) return errno != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF;
      out += n;
      length -= n;
      bodyLeft_ -= n;
      continue;
    }
    int status = 0;
    if (!NextChunk(&status)) return status;
  }
  return 0;
}

// Reads chunk headers until one to pass on, skipping or taking the others.
bool PngChunkFilter::NextChunk(int* status) {
  for (;;) {
    errno = 0;
    if (source_->Read(header_, sizeof(header_)) != sizeof(header_)) {
      *status = errno != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF;
      return false;
    }
    const uint32_t length = BigEndian32(header_);
    const unsigned char* type = header_ + 4;
    // A length past 31 bits is the decoder's to refuse.
    if (length <= 0x7FFFFFFF && memcmp(type, "iCCP", 4) == 0 && !seenImageData_ && !hasProfile_ &&
        warning_.empty()) {
      if (!TakeProfile(length, status)) return false;
      continue;
    }
    if (length == 1 && memcmp(type, "sRGB", 4) == 0 && seenPalette_ && !seenImageData_) {
      if (!TakeLateSrgb(status)) return false;
      continue;
    }
    if (length > 0x7FFFFFFF || Kept(type)) {
      seenImageData_ = seenImageData_ || memcmp(type, "IDAT", 4) == 0;
      seenPalette_ = seenPalette_ || memcmp(type, "PLTE", 4) == 0;
      headerLeft_ = sizeof(header_);
      bodyLeft_ = uint64_t{length} + 4;
      return true;
    }
    if (!source_->Skip(uint64_t{length} + 4)) {
      *status = SPNG_IO_EOF;
      return false;
    }
  }
}

// An sRGB chunk after the palette: its one byte, kept if its checksum
// holds (the first one only, as the decoder keeps).
bool PngChunkFilter::TakeLateSrgb(int* status) {
  unsigned char body[5];
  errno = 0;
  if (source_->Read(body, sizeof(body)) != sizeof(body)) {
    *status = errno != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF;
    return false;
  }
  const uLong crc = crc32(crc32(0, header_ + 4, 4), body, 1);
  if (!hasLateSrgb_ && BigEndian32(body + 1) == uint32_t(crc) && body[0] <= 3) {
    hasLateSrgb_ = true;
    lateSrgbIntent_ = body[0];
  }
  return true;
}

// The colour profile: name, compression method, then a zlib stream that
// is inflated here as it is read, and let go once it passes the limit.
bool PngChunkFilter::TakeProfile(uint32_t length, int* status) {
  uLong crc = crc32(0, header_ + 4, 4);
  uint32_t left = length;
  const auto read = [&](unsigned char* to, size_t n) {
    errno = 0;
    if (source_->Read(to, n) != n) {
      *status = errno != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF;
      return false;
    }
    crc = crc32(crc, to, uInt(n));
    left -= uint32_t(n);
    return true;
  };
  // The name (1 to 79 bytes), its NUL and the method (0: deflate).
  unsigned char start[81];
  const size_t startSize = std::min<size_t>(left, sizeof(start));
  if (!read(start, startSize)) return false;
  const unsigned char* nul = static_cast<const unsigned char*>(memchr(start, 0, startSize));
  bool damaged = nul == nullptr || nul + 2 > start + startSize || nul[1] != 0;
  const bool named = !damaged && ValidName(start, size_t(nul - start));
  std::string profile;
  if (!damaged) profileName_.assign(reinterpret_cast<const char*>(start), size_t(nul - start));

  z_stream z = {};
  bool inflating = !damaged && inflateInit(&z) == Z_OK;
  bool ended = false, tooLarge = false;
  std::vector<unsigned char> in(65536);
  unsigned char outBuffer[65536];
  const auto inflateSome = [&](const unsigned char* data, size_t size) {
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = uInt(size);
    while (inflating && z.avail_in > 0) {
      z.next_out = outBuffer;
      z.avail_out = sizeof(outBuffer);
      const uInt before = z.avail_in;
      const int result = inflate(&z, Z_NO_FLUSH);
      const size_t produced = sizeof(outBuffer) - z.avail_out;
      if (profile.size() + produced > kMaxColourProfile) {
        tooLarge = true;
        inflating = false;
      } else {
        profile.append(reinterpret_cast<const char*>(outBuffer), produced);
      }
      if (result == Z_STREAM_END) {
        ended = true;
        inflating = false;
      } else if ((result != Z_OK && result != Z_BUF_ERROR) ||
                 (produced == 0 && z.avail_in == before)) {
        inflating = false;  // damaged, or stuck
      }
    }
  };
  if (!damaged) inflateSome(nul + 2, size_t(start + startSize - (nul + 2)));
  while (left > 0) {
    const size_t n = std::min<size_t>(left, in.size());
    if (!read(in.data(), n)) {
      inflateEnd(&z);
      return false;
    }
    inflateSome(in.data(), n);
  }
  inflateEnd(&z);
  unsigned char stored[4];
  errno = 0;
  if (source_->Read(stored, 4) != 4) {
    *status = errno != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF;
    return false;
  }
  if (BigEndian32(stored) != uint32_t(crc)) {
    warning_ = "its colour profile (iCCP) is damaged (a wrong checksum); the output has none";
  } else if (tooLarge) {
    warning_ = "its colour profile (iCCP) inflates to more than " + MiB(kMaxColourProfile) +
               ", more than is kept; the output has none";
  } else if (damaged || !ended || profile.empty()) {
    warning_ = "its colour profile (iCCP) is damaged; the output has none";
  } else if (!named) {
    warning_ = "its colour profile's name is not one PNG allows (1 to 79 printable characters); "
               "the output has no profile";
  } else {
    hasProfile_ = true;
    profile_ = std::move(profile);
  }
  return true;
}

}  // namespace host
