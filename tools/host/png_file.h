// PNG files through libspng: any colour type and bit depth read as RGBA
// (16-bit samples as 16-bit), with the palette and the colour and size
// information kept; written row by row, unfiltered, as RGB or RGBA, or
// indexed.
#ifndef QUORVIX_HOST_PNG_FILE_H
#define QUORVIX_HOST_PNG_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "image_format.h"

namespace host {

// Pixels a side that a PNG can hold.
constexpr uint32_t kPngMaxSide = 0x7FFFFFFF;

// Memory libspng may take for itself besides the rows of the image: it
// allocates through a counter that fails past this (and the rows' room).
constexpr size_t kPngDecoderMemory = size_t{16} << 20;

// Whether these first bytes of a file are a PNG's signature.
bool LooksLikePng(const unsigned char* head, size_t size);

// A reader of one PNG image: 8-bit RGBA, or 16-bit for 16-bit samples;
// grey expanded, palette and transparency applied. The claimed size is
// checked against the file's before anything is allocated for it, and the
// pixels are decoded into memory that is not cleared first. Text and the
// other chunks the output does not keep are never inflated (see
// png_chunks.h).
std::unique_ptr<ImageReader> NewPngReader();

// A writer of one image: without alpha it is stored as RGB, at the rows'
// depth. It is stored with the input's palette when it has its own colours
// and the input had one, else indexed when its colours are known and fit
// 256 (8-bit rows); with the input's colour information; its physical size follows
// the enlargement (a value past the chunk's 31 bits is dropped).
std::unique_ptr<ImageWriter> NewPngWriter();

}  // namespace host

#endif  // QUORVIX_HOST_PNG_FILE_H
