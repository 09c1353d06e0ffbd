// An image as RGBA, the form every image file is read into and written
// from: 8 bits a channel, or 16 (a PNG of 16-bit samples, kept exact).
#ifndef QUORVIX_HOST_RGBA_IMAGE_H
#define QUORVIX_HOST_RGBA_IMAGE_H

#include <stdint.h>

#include <memory>
#include <new>
#include <vector>

namespace host {

// An allocator whose resize() leaves new elements as they are: a decoder
// writes every pixel before it is read, and pages never written (a file
// that ends early) never take memory.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Bytes that resize() does not clear.
using PixelBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // Bits a channel: 8 (4 bytes a pixel) or 16 (four host-endian uint16_t).
  unsigned depth = 8;
  PixelBytes rgba;  // rows without padding
};

// Bytes of one pixel at `depth` bits a channel.
inline size_t PixelSize(unsigned depth) { return depth == 16 ? 8 : 4; }

// A pixel's alpha at `depth` bits a channel: none, or all.
inline bool Transparent(const uint8_t* px, unsigned depth) {
  return depth == 16 ? (px[6] | px[7]) == 0 : px[3] == 0;
}
inline bool Opaque(const uint8_t* px, unsigned depth) {
  return depth == 16 ? (px[6] & px[7]) == 0xFF : px[3] == 255;
}

}  // namespace host

#endif  // QUORVIX_HOST_RGBA_IMAGE_H
