#include "hostile_files.h"

#include <gif_lib.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <unistd.h>
#include <zlib.h>

#include "gif_files.h"
#include "host_fixture.h"
#include "images.h"

namespace hosttest {
namespace {

std::string BigEndian(uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return std::string(b, 4);
}

// A GIF written by the tests' encoder, as bytes.
std::string GifBytes(const GifSpec& spec) {
  char name[] = "/tmp/quorvix-hostile-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  const std::string bytes = WriteGif(name, spec) ? ReadFile(name) : "";
  unlink(name);
  return bytes;
}

// Past a run of sub-blocks, from the length of the first.
size_t SkipBlocks(const std::string& gif, size_t at) {
  while (at < gif.size() && gif[at] != 0) at += 1 + uint8_t(gif[at]);
  return at + 1;
}

// Where image descriptor `frame` (from 0) of a GIF starts.
size_t ImageDescriptor(const std::string& gif, int frame = 0) {
  // Header, screen and global table, then extensions and images.
  size_t at = 13;
  if (uint8_t(gif[10]) & 0x80) at += 3 * (size_t{2} << (uint8_t(gif[10]) & 7));
  for (;;) {
    while (at < gif.size() && gif[at] == '!') at = SkipBlocks(gif, at + 2);
    if (at >= gif.size() || gif[at] != ',' || frame-- == 0) return at;
    const uint8_t flags = uint8_t(gif[at + 9]);
    at += 10;
    if (flags & 0x80) at += 3 * (size_t{2} << (flags & 7));
    at = SkipBlocks(gif, at + 1);  // the code size, then the data
  }
}

}  // namespace

std::string DeflateBomb(uint64_t bytes) {
  // Flushed whole after each MiB of zeros, the compressor starts afresh and
  // gives the same bytes for each: compress two, repeat the second.
  const std::string zeros(size_t{1} << 20, '\0');
  z_stream z = {};
  deflateInit(&z, 9);
  std::string pieces[2];
  for (std::string& piece : pieces) {
    std::vector<unsigned char> out(zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FULL_FLUSH);
    piece.assign(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
  }
  deflateEnd(&z);
  std::string stream = pieces[0];
  for (uint64_t mib = 1; mib < (bytes >> 20); ++mib) stream += pieces[1];
  // The last block, empty and final, and a checksum.
  return stream + std::string("\x03\x00\x00\x00\x00\x01", 6);
}

std::string Zlib(const std::string& data) {
  std::vector<unsigned char> packed(compressBound(uLong(data.size())));
  uLongf size = uLongf(packed.size());
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
  return std::string(reinterpret_cast<char*>(packed.data()), size);
}

std::string PngChunk(const char* type, const std::string& data) {
  const std::string body = std::string(type, 4) + data;
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  return BigEndian(uint32_t(data.size())) + body + BigEndian(crc);
}

std::string RawPng(uint32_t width, uint32_t height, uint8_t colourType, const std::string& rows,
                   const std::vector<std::string>& chunks) {
  std::string header = BigEndian(width) + BigEndian(height);
  header += char(8);           // bit depth
  header += char(colourType);
  header += std::string(3, '\0');  // compression, filter, interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += PngChunk("IHDR", header);
  for (const std::string& chunk : chunks) png += chunk;
  png += PngChunk("IDAT", Zlib(rows));
  return png + PngChunk("IEND", "");
}

std::string GradientRows(uint32_t width, uint32_t height) {
  std::string rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows += '\0';  // no filter
    for (uint32_t x = 0; x < width; ++x) rows += char((x / 3 + y / 4) * 20);
  }
  return rows;
}

// LZW codes as a GIF decoder reads them, for a two-colour image (minimum
// code size 2): codes grow from 3 to 12 bits as the decoder's table fills.
class LzwCodes {
 public:
  LzwCodes() { Clear(); }
  void Clear() {
    Put(kClear);
    bits_ = 3;
    next_ = kEnd + 1;
    limit_ = 8;
  }
  // One pixel, by its own code.
  void Pixel(int colour) {
    if (next_ >= 4000) Clear();
    Put(colour);
  }
  // `count` pixels of colour 0: each code is the string the table is just
  // making, one longer than the last (a decoder's "KwKwK" case).
  void Zeros(uint64_t count) {
    while (count > 0) {
      Clear();
      Put(0);
      --count;
      for (int length = 2; count >= uint64_t(length) && next_ < 4094; ++length) {
        Put(next_ - 1);  // the entry being made: the previous string and a 0
        count -= uint64_t(length);
      }
      while (count > 0 && count < 4089 && next_ < 4094) {
        // The rest is shorter than the next string: the string of that length.
        const int length = int(count);
        Put(length == 1 ? 0 : kEnd + length - 1);
        count = 0;
      }
    }
  }
  // The image data as stored: code size, sub-blocks, terminator.
  std::string Finish() {
    Put(kEnd);
    if (filled_ > 0) bytes_ += char(buffer_);
    std::string data(1, char(2));
    for (size_t at = 0; at < bytes_.size(); at += 255) {
      const size_t n = std::min<size_t>(255, bytes_.size() - at);
      data += char(n) + bytes_.substr(at, n);
    }
    return data + '\0';
  }

 private:
  static constexpr int kClear = 4, kEnd = 5;
  void Put(int code) {
    buffer_ |= uint32_t(code) << filled_;
    filled_ += bits_;
    while (filled_ >= 8) {
      bytes_ += char(buffer_ & 0xFF);
      buffer_ >>= 8;
      filled_ -= 8;
    }
    // The decoder's table grows by one with every code it reads.
    if (next_ < 4097 && ++next_ > limit_ && bits_ < 12) {
      limit_ <<= 1;
      ++bits_;
    }
  }
  std::string bytes_;
  uint32_t buffer_ = 0;
  int filled_ = 0;
  int bits_ = 3, next_ = kEnd + 1, limit_ = 8;
};

std::string GifWithHugeFrame(uint16_t width, uint16_t height, uint16_t frameWidth,
                             uint16_t frameHeight) {
  const auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string gif = "GIF89a" + le16(width) + le16(height) + std::string("\x80\0\0", 3);
  gif += std::string("\xc8\x1e\x1e\x1e\x1e\xc8", 6);  // red, blue
  gif += "," + le16(0) + le16(0) + le16(frameWidth) + le16(frameHeight) + '\0';
  // Two rows of red with every seventh pixel blue, then red to the end.
  LzwCodes codes;
  for (int i = 0; i < 2 * frameWidth; ++i) codes.Pixel(i % 7 == 0);
  codes.Zeros(uint64_t{frameWidth} * frameHeight - 2 * uint64_t{frameWidth});
  return gif + codes.Finish() + ";";
}

void ResizeFrame(std::string* gif, int frame, uint16_t width, uint16_t height) {
  const size_t image = ImageDescriptor(*gif, frame);
  (*gif)[image + 5] = char(width);
  (*gif)[image + 6] = char(width >> 8);
  (*gif)[image + 7] = char(height);
  (*gif)[image + 8] = char(height >> 8);
}

std::string GifAnimation(uint16_t width, uint16_t height, int frames) {
  GifSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colours = {Rgba(20, 20, 60, 255), Rgba(240, 200, 40, 255), Rgba(200, 40, 40, 255),
                  Rgba(40, 160, 40, 255)};
  spec.loopCount = 0;
  GifSpecFrame first;
  first.width = width;
  first.height = height;
  first.indices.assign(size_t{width} * height, 0);
  first.delay = 4;
  spec.frames.push_back(first);
  for (int f = 1; f < frames; ++f) {
    GifSpecFrame square;
    square.left = (f * 7) % (width - 8);
    square.top = (f * 5) % (height - 8);
    square.width = 8;
    square.height = 8;
    for (int i = 0; i < 64; ++i) square.indices.push_back(uint8_t(1 + (i + f) % 3));
    square.delay = 4;
    spec.frames.push_back(square);
  }
  return GifBytes(spec);
}

}  // namespace hosttest
