// What the PNG and GIF fuzzers share: quorvix-host's image engine driven
// through its bytes-in, bytes-out seam (ScaleBytes) with the scaler linked
// in as the module, and every result checked against the tests' own
// readers and the plain two-dimensional rule.
#ifndef QUORVIX_FUZZ_IMAGE_FUZZ_H
#define QUORVIX_FUZZ_IMAGE_FUZZ_H

#include <stddef.h>
#include <stdint.h>

// The input is an image file; its last byte also chooses the options (a
// file's last byte is past what either reader looks at, or its checksum):
//   bits 0-1  pixel mode: exact (0, 1), rgb565 (2), rgb555 (3)
//   bit 2     two passes through the module instead of one
//   bit 3     PNG: also the comparison picture; GIF: made into a PNG
//   bit 4     exact mode: every fully transparent pixel one colour
//   bit 5     a memory budget just above the engine's own allowance, so
//             that most images are refused for memory
//   bit 7     PNG: the chunks' checksums as they are; when clear, each
//             chunk's CRC is made right first, so that a mutation reaches
//             past the checksum to what the chunk holds
// An input of the other format is left alone, so that each fuzzer keeps to
// its own reader. A result that fails must leave both outputs untouched;
// one that succeeds must decode and equal the enlargement, frame by frame,
// of the input as read independently (when that reader can read it whole).
enum class FuzzedFormat { kPng, kGif };
int FuzzImage(FuzzedFormat format, const uint8_t* data, size_t size);

#endif  // QUORVIX_FUZZ_IMAGE_FUZZ_H
