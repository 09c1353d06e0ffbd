// What the web build's modules export beside the two entry points, for the
// JavaScript layer: room in linear memory for its frames, the frame walk on
// 16-bit and on 32-bit (RGBA) pixels with pitches, and the kernel's name.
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

// Enlarges a width x height frame of 16-bit pixels, rows `sourcePitch` bytes
// apart, into a target of at least 2 * width by 2 * height pixels, lines
// `targetPitch` bytes apart; the caller has checked that it fits.
QUORVIX_EXPORT void QuorvixScale16(const Pixel16* source, uint32_t sourcePitch, Pixel16* target,
                                   uint32_t targetPitch, uint32_t width, uint32_t height) {
  quorvix::ScaleFrame2x(quorvix::SelectedKernel(), source, sourcePitch, target, targetPitch, width,
                        height);
}

// The same for 32-bit pixels, each compared whole (an RGBA pixel, alpha
// included).
QUORVIX_EXPORT void QuorvixScale32(const quorvix::Pixel32* source, uint32_t sourcePitch,
                                   quorvix::Pixel32* target, uint32_t targetPitch, uint32_t width,
                                   uint32_t height) {
  quorvix::ScaleFrame2x(quorvix::SelectedKernel32(), source, sourcePitch, target, targetPitch,
                        width, height);
}

// The name of the kernel that both draw with, NUL-terminated: "wasm" or
// "reference".
QUORVIX_EXPORT const char* QuorvixKernel() { return quorvix::SelectedKernel().name; }

}  // extern "C"
