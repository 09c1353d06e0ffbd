// The scaler's internal interface: the row kernels, the kernel table and the
// frame walk. Nothing here is exported from the module; tests and tools link
// the scaler library directly to reach every kernel.
#ifndef QUORVIX_SCALER_H
#define QUORVIX_SCALER_H

#include <stddef.h>
#include <stdint.h>

#include "render_plugin.h"

namespace quorvix {

// Writes one target line (2 * width pixels) from a source row and its two
// vertical neighbours: `nearRow` is the row on the side of the line being
// drawn, `farRow` the row opposite. Pixel i sees centre[i - 1] and
// centre[i + 1] as its horizontal neighbours, and the row's own end pixel
// beyond either end, so no read leaves [0, width) of any of the three rows.
// Buffers need no alignment.
// Every kernel below has this signature and writes the same bytes.
typedef void (*ScaleRow2xFn)(const Pixel16* nearRow, const Pixel16* centre,
                             const Pixel16* farRow, Pixel16* out, uint32_t width);

// The plain statement of the rule, one pixel at a time. Every other kernel is
// held to it byte for byte, and uses it for rows narrower than its vectors.
void ScaleRow2x_Reference(const Pixel16* nearRow, const Pixel16* centre,
                          const Pixel16* farRow, Pixel16* out, uint32_t width);
void ScaleRow2x_MMX(const Pixel16* nearRow, const Pixel16* centre,
                    const Pixel16* farRow, Pixel16* out, uint32_t width);
void EndFrame_MMX();  // empties the MMX state

// A band of source rows drawn in one walk: `count` rows from `first` on,
// each `sourceStep` bytes after the one before, with `above` the row above
// the first and `below` the row below the last (at a frame's top and bottom,
// the edge rows themselves), into the target lines from `target` on,
// `targetPitch` bytes apart, two lines a row, each as the row function
// draws it. The SIMD kernels' frame functions draw two source rows per pass
// over the row (one where that compiles to fewer instructions per pixel:
// NEON, and SSE2 and AVX2 in 32-bit x86), the rows above, below and in
// between each loaded once per group, with no call per row. Pointers step by
// adding the byte counts modulo the address space.
typedef void (*ScaleFrame2xFn)(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                               uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                               uint32_t width, uint32_t count);

// Four pixels at a time; the frame function leaves the MMX state to the
// caller to empty.
void ScaleFrame2x_MMX(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                      uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                      uint32_t width, uint32_t count);

// Eight, sixteen and thirty-two pixels at a time. Each has a row function,
// a frame function and a frame function that writes the middle of the lines
// with non-temporal stores, for frames much larger than the caches; its
// EndStream_* makes those stores visible to other processors (sfence).
void ScaleRow2x_SSE2(const Pixel16* nearRow, const Pixel16* centre,
                     const Pixel16* farRow, Pixel16* out, uint32_t width);
void ScaleFrame2x_SSE2(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                       uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                       uint32_t width, uint32_t count);
void ScaleFrame2x_SSE2_Stream(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                              uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                              uint32_t width, uint32_t count);
void EndStream_SSE2();
void ScaleRow2x_AVX2(const Pixel16* nearRow, const Pixel16* centre,
                     const Pixel16* farRow, Pixel16* out, uint32_t width);
void ScaleFrame2x_AVX2(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                       uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                       uint32_t width, uint32_t count);
void ScaleFrame2x_AVX2_Stream(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                              uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                              uint32_t width, uint32_t count);
void EndStream_AVX2();
void ScaleRow2x_AVX512BW(const Pixel16* nearRow, const Pixel16* centre,
                         const Pixel16* farRow, Pixel16* out, uint32_t width);
void ScaleFrame2x_AVX512BW(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                           uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                           uint32_t width, uint32_t count);
void ScaleFrame2x_AVX512BW_Stream(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                                  uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                                  uint32_t width, uint32_t count);
void EndStream_AVX512BW();

// Eight pixels at a time in ARM's Advanced SIMD (NEON) registers, 64-bit and
// 32-bit ARM: a row function and a frame function; no streaming walk and
// nothing to do at a frame's end.
void ScaleRow2x_NEON(const Pixel16* nearRow, const Pixel16* centre,
                     const Pixel16* farRow, Pixel16* out, uint32_t width);
void ScaleFrame2x_NEON(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                       uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                       uint32_t width, uint32_t count);

// Eight pixels at a time in WebAssembly's 128-bit SIMD (simd128): a row
// function and a frame function; no streaming walk (WebAssembly has no
// non-temporal store) and nothing to do at a frame's end.
void ScaleRow2x_WasmSimd128(const Pixel16* nearRow, const Pixel16* centre,
                            const Pixel16* farRow, Pixel16* out, uint32_t width);
void ScaleFrame2x_WasmSimd128(const Pixel16* above, const Pixel16* first, const Pixel16* below,
                              uintptr_t sourceStep, Pixel16* target, uintptr_t targetPitch,
                              uint32_t width, uint32_t count);

struct RowKernel {
  const char* name;    // as in QUORVIX_KERNELS (cmake/QuorvixKernels.cmake)
  ScaleRow2xFn row;
  // The rows of a frame in one walk; null where the frame walk calls `row`
  // twice per source row instead.
  ScaleFrame2xFn frame;
  // The same with non-temporal stores, for frames too large to stay in the
  // caches; null where there is none.
  ScaleFrame2xFn frameStream;
  // Instruction sets the kernel needs, as CpuFeature bits.
  uint32_t needs;
  // Run once after a frame's last row (to leave the FPU usable after MMX);
  // null when the kernel leaves no state behind.
  void (*endFrame)();
  // Run once after a frame written with `frameStream` (a store fence), and
  // only then; null where there is no streaming.
  void (*endStream)();
};

enum CpuFeature : uint32_t {
  kCpuMMX = 1u << 0,
  kCpuSSE2 = 1u << 1,
  kCpuAVX2 = 1u << 2,      // with the OS saving YMM state
  kCpuAVX512BW = 1u << 3,  // F + BW, with the OS saving ZMM state
  kCpuNEON = 1u << 4,      // ARM Advanced SIMD: every AArch64 processor;
                           // on 32-bit ARM, HWCAP_NEON in the auxiliary vector
  kCpuWasmSimd128 = 1u << 5,  // WebAssembly SIMD: a module built with it
                              // runs only where the engine has it
};

// What this processor and operating system support, as CpuFeature bits.
uint32_t CpuFeatures();

// The kernels compiled into this build, narrowest first.
const RowKernel* CompiledKernels(size_t* count);

bool KernelSupported(const RowKernel& kernel);

// The widest compiled kernel that this machine runs.
const RowKernel& SelectedKernel();

// Target images of at least this many bytes are written with the kernel's
// streaming frame function: they would only push the source rows out of the
// caches. The measurements behind the threshold: docs/benchmarks.md.
constexpr uint64_t kStreamingTargetBytes = uint64_t{12} << 20;
constexpr bool StreamsTarget(uint32_t width, uint32_t height) {
  return uint64_t{width} * height * 8 >= kStreamingTargetBytes;
}

// Enlarges a width x height source frame into the top-left corner of the
// target with the given kernel. Rows beyond the frame's top and bottom are
// taken to repeat the edge rows. The caller has checked that the target holds
// 2 * width by 2 * height pixels.
void ScaleFrame2x(const RowKernel& kernel, const Pixel16* source,
                  uint32_t sourcePitch, Pixel16* target, uint32_t targetPitch,
                  uint32_t width, uint32_t height);

#ifdef QUORVIX_WEB
// What the web build adds (which defines QUORVIX_WEB). Declared only there,
// so that elsewhere ScaleRow2x_Reference names one function.
//
// 32-bit pixels, as browsers hold RGBA images: the same rule with each pixel
// compared whole (alpha included), and a kernel table of their own.
typedef uint32_t Pixel32;
// The row and frame function types, as function types: every 32-bit function
// below is declared with one of them.
typedef void ScaleRow2x32(const Pixel32* nearRow, const Pixel32* centre, const Pixel32* farRow,
                          Pixel32* out, uint32_t width);
typedef void ScaleFrame2x32(const Pixel32* above, const Pixel32* first, const Pixel32* below,
                            uintptr_t sourceStep, Pixel32* target, uintptr_t targetPitch,
                            uint32_t width, uint32_t count);
ScaleRow2x32 ScaleRow2x_Reference;
ScaleRow2x32 ScaleRow2x_WasmSimd128;          // four pixels at a time
ScaleFrame2x32 ScaleFrame2x_WasmSimd128;

struct RowKernel32 {
  const char* name;
  ScaleRow2x32* row;
  ScaleFrame2x32* frame;  // null where the walk calls `row` twice per row
  uint32_t needs;
};

const RowKernel32& SelectedKernel32();

// Source rows [first, first + count) of a frame of `height` rows, drawn from
// `target` on, with the neighbours a whole frame's walk gives them: the rows
// next to the band, or at the frame's top and bottom the edge rows repeated.
// The JavaScript layer draws a frame a band at a time and copies each band
// out of WebAssembly memory while it is still in the caches.
void ScaleBand2x(const RowKernel& kernel, const Pixel16* frame, uint32_t sourcePitch,
                 Pixel16* target, uint32_t targetPitch, uint32_t width, uint32_t height,
                 uint32_t first, uint32_t count);
void ScaleBand2x(const RowKernel32& kernel, const Pixel32* frame, uint32_t sourcePitch,
                 Pixel32* target, uint32_t targetPitch, uint32_t width, uint32_t height,
                 uint32_t first, uint32_t count);
#endif  // QUORVIX_WEB

}  // namespace quorvix

#endif  // QUORVIX_SCALER_H
