// PNG files through libspng: any colour type and bit depth read as 8-bit
// RGBA, with the palette and the colour and size information kept;
// written row by row as 8-bit RGB or RGBA, or indexed with the input's
// palette.
#ifndef QUORVIX_HOST_PNG_FILE_H
#define QUORVIX_HOST_PNG_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "image_format.h"

namespace host {

// Pixels a side that a PNG can hold.
constexpr uint32_t kPngMaxSide = 0x7FFFFFFF;

// Whether these first bytes of a file are a PNG's signature.
bool LooksLikePng(const unsigned char* head, size_t size);

// A reader of one PNG image: 16-bit channels reduced to their high byte,
// grey expanded, palette and transparency applied.
std::unique_ptr<ImageReader> NewPngReader();

// Encodes the image's first frame; with `alpha` false it is stored as RGB
// and the rows' alpha is dropped. It is stored with the input's palette
// when it has its own colours and the input had one, and with the input's
// colour information; its physical size follows the enlargement (a value
// past the chunk's 31 bits is dropped).
bool WritePng(FILE* file, const OutputImage& image, std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_PNG_FILE_H
