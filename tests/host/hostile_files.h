// Files made to cost a reader memory or time out of all proportion to
// their size: compressed data that inflates far past its own size, sizes
// that the data cannot back, frames far larger than their canvas or far
// more numerous. Each is a few lines here rather than a stored binary.
#ifndef QUORVIX_TESTS_HOST_HOSTILE_FILES_H
#define QUORVIX_TESTS_HOST_HOSTILE_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace hosttest {

// A zlib stream that inflates to `bytes` zero bytes (a whole number of
// MiB), about a thousandth of that in size. Its checksum is not the data's:
// a reader finds that out only after inflating all of it.
std::string DeflateBomb(uint64_t bytes);

// `data` as a zlib stream.
std::string Zlib(const std::string& data);

// A PNG chunk: length, type, data and CRC.
std::string PngChunk(const char* type, const std::string& data);

// A PNG of an 8-bit image whose rows (each starting with its filter byte)
// are `rows`, with `chunks` between the header and the image data.
std::string RawPng(uint32_t width, uint32_t height, uint8_t colourType,
                   const std::string& rows, const std::vector<std::string>& chunks = {});

// A small grey gradient, 24 x 16, as RawPng's rows.
std::string GradientRows(uint32_t width, uint32_t height);

// A GIF whose only frame, `frameWidth` x `frameHeight` at (0, 0), lies on a
// `width` x `height` canvas: two rows of red with every seventh pixel
// blue, then red to its end, LZW-coded as compactly as the code allows
// (a 65535 x 65535 frame in 3 MB).
std::string GifWithHugeFrame(uint16_t width, uint16_t height, uint16_t frameWidth,
                             uint16_t frameHeight);

// Gives frame `frame` (from 0) of a GIF another size, as its descriptor
// states it; its image data stays as it was.
void ResizeFrame(std::string* gif, int frame, uint16_t width, uint16_t height);

// An animation of `frames` frames on a `width` x `height` canvas: a full
// first frame, then each frame a small square moved along.
std::string GifAnimation(uint16_t width, uint16_t height, int frames);

}  // namespace hosttest

#endif  // QUORVIX_TESTS_HOST_HOSTILE_FILES_H
