// What the web build's modules export beside the two entry points, for the
// JavaScript layer: room in linear memory for its frames, the frame walk on
// 16-bit and on 32-bit (RGBA) pixels with pitches, a band of rows at a time
// or whole, and the kernel's name.
// The module allocates nothing: the layer puts its frames in the memory that
// QuorvixReserve makes room for.
#include <stdint.h>

#include "scaler.h"

#define QUORVIX_EXPORT __attribute__((visibility("default")))

// Set by the linker: the first byte after the module's stack and data.
extern "C" unsigned char __heap_base;

namespace {

constexpr uint64_t kPageBytes = 65536;

}  // namespace

extern "C" {

// The address (a multiple of 16) of `bytes` bytes of linear memory that
// nothing of the module's own uses, growing the memory where it is smaller;
// 0 where the engine refuses to grow it that far. Every call returns the
// same address, and the memory never shrinks.
QUORVIX_EXPORT uint32_t QuorvixReserve(uint32_t bytes) {
  const uint32_t base = (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&__heap_base)) + 15) & ~15u;
  const uint64_t end = uint64_t{base} + bytes;
  const uint64_t size = uint64_t{__builtin_wasm_memory_size(0)} * kPageBytes;
  if (end > size) {
    const uint64_t pages = (end - size + kPageBytes - 1) / kPageBytes;
    if (__builtin_wasm_memory_grow(0, static_cast<size_t>(pages)) == SIZE_MAX) return 0;
  }
  return base;
}

// Enlarges source rows [first, first + count) of a width x height frame of
// 16-bit pixels, rows `sourcePitch` bytes apart, into the target lines from
// `target` on, `targetPitch` bytes apart (2 * width pixels each, two lines a
// row): a whole frame with first = 0 and count = height, or one band of it.
// The caller has checked that the rows and lines are there.
QUORVIX_EXPORT void QuorvixScale16(const Pixel16* source, uint32_t sourcePitch, Pixel16* target,
                                   uint32_t targetPitch, uint32_t width, uint32_t height,
                                   uint32_t first, uint32_t count) {
  quorvix::ScaleBand2x(quorvix::SelectedKernel(), source, sourcePitch, target, targetPitch, width,
                       height, first, count);
}

// The same for 32-bit pixels, each compared whole (an RGBA pixel, alpha
// included).
QUORVIX_EXPORT void QuorvixScale32(const quorvix::Pixel32* source, uint32_t sourcePitch,
                                   quorvix::Pixel32* target, uint32_t targetPitch, uint32_t width,
                                   uint32_t height, uint32_t first, uint32_t count) {
  quorvix::ScaleBand2x(quorvix::SelectedKernel32(), source, sourcePitch, target, targetPitch,
                       width, height, first, count);
}

// The name of the kernel that both draw with, NUL-terminated: "wasm" or
// "reference".
QUORVIX_EXPORT const char* QuorvixKernel() { return quorvix::SelectedKernel().name; }

}  // extern "C"
