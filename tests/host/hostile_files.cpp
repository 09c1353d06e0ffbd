#include "hostile_files.h"

#include <gif_lib.h>
#include <stdio.h>
#include <string.h>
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
  std::vector<unsigned char> packed(compressBound(uLong(rows.size())));
  uLongf size = uLongf(packed.size());
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
  png += PngChunk("IDAT", std::string(reinterpret_cast<char*>(packed.data()), size));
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

std::string GifWithHugeFrame(uint16_t width, uint16_t height, uint16_t frameWidth,
                             uint16_t frameHeight) {
  // The frame's first two rows, encoded for real on a screen they fit.
  GifSpec spec;
  spec.width = frameWidth;
  spec.height = 2;
  spec.colours = {Rgba(200, 30, 30, 255), Rgba(30, 30, 200, 255)};
  GifSpecFrame frame;
  frame.width = frameWidth;
  frame.height = 2;
  for (int i = 0; i < 2 * frameWidth; ++i) frame.indices.push_back(uint8_t(i % 7 == 0));
  spec.frames = {frame};
  std::string gif = GifBytes(spec);
  // Then the screen made small and the frame tall, and filler blocks
  // before the image data's terminator and the trailer.
  gif[6] = char(width);
  gif[7] = char(width >> 8);
  gif[8] = char(height);
  gif[9] = char(height >> 8);
  ResizeFrame(&gif, 0, frameWidth, frameHeight);
  std::string filler;
  for (int block = 0; block < 6000; ++block) filler += char(255) + std::string(255, char(block));
  gif.insert(gif.size() - 2, filler);
  return gif;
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
