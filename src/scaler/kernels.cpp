// The kernels this build carries, and the choice among them.
#include "scaler.h"

namespace quorvix {

namespace {

// Narrowest first, as in cmake/QuorvixKernels.cmake. Which entries exist is
// decided when the module is built (QUORVIX_KERNELS).
const RowKernel kKernels[] = {
#ifdef QUORVIX_KERNEL_REFERENCE
    {"reference", ScaleRow2x_Reference, nullptr, nullptr, 0, nullptr, nullptr},
#endif
#ifdef QUORVIX_KERNEL_MMX
    {"mmx", ScaleRow2x_MMX, ScaleFrame2x_MMX, nullptr, kCpuMMX, EndFrame_MMX, nullptr},
#endif
#ifdef QUORVIX_KERNEL_SSE2
    {"sse2", ScaleRow2x_SSE2, ScaleFrame2x_SSE2, ScaleFrame2x_SSE2_Stream, kCpuSSE2,
     nullptr, EndStream_SSE2},
#endif
#ifdef QUORVIX_KERNEL_AVX2
    {"avx2", ScaleRow2x_AVX2, ScaleFrame2x_AVX2, ScaleFrame2x_AVX2_Stream, kCpuAVX2,
     nullptr, EndStream_AVX2},
#endif
#ifdef QUORVIX_KERNEL_AVX512
    {"avx512", ScaleRow2x_AVX512BW, ScaleFrame2x_AVX512BW, ScaleFrame2x_AVX512BW_Stream,
     kCpuAVX512BW, nullptr, EndStream_AVX512BW},
#endif
#ifdef QUORVIX_KERNEL_NEON
    {"neon", ScaleRow2x_NEON, ScaleFrame2x_NEON, nullptr, kCpuNEON, nullptr, nullptr},
#endif
#ifdef QUORVIX_KERNEL_WASM
    {"wasm", ScaleRow2x_WasmSimd128, ScaleFrame2x_WasmSimd128, nullptr, kCpuWasmSimd128,
     nullptr, nullptr},
#endif
};

// The plain rule always runs, also in a build that carries only SIMD kernels
// and lands on a processor without them.
const RowKernel kFallback = {"reference", ScaleRow2x_Reference, nullptr, nullptr, 0, nullptr,
                             nullptr};

#ifdef QUORVIX_WEB
// The kernels for 32-bit pixels, narrowest first, and the plain rule.
const RowKernel32 kKernels32[] = {
    {"reference", ScaleRow2x_Reference, nullptr, 0},
#ifdef QUORVIX_KERNEL_WASM
    {"wasm", ScaleRow2x_WasmSimd128, ScaleFrame2x_WasmSimd128, kCpuWasmSimd128},
#endif
};
#endif

}  // namespace

const RowKernel* CompiledKernels(size_t* count) {
  *count = sizeof(kKernels) / sizeof(kKernels[0]);
  return kKernels;
}

bool KernelSupported(const RowKernel& kernel) {
  return (CpuFeatures() & kernel.needs) == kernel.needs;
}

const RowKernel& SelectedKernel() {
  size_t count;
  const RowKernel* kernels = CompiledKernels(&count);
  for (size_t i = count; i-- > 0;) {
    if (KernelSupported(kernels[i])) return kernels[i];
  }
  return kFallback;
}

#ifdef QUORVIX_WEB
const RowKernel32& SelectedKernel32() {
  const size_t count = sizeof(kKernels32) / sizeof(kKernels32[0]);
  for (size_t i = count; i-- > 0;) {
    if ((CpuFeatures() & kKernels32[i].needs) == kKernels32[i].needs) return kKernels32[i];
  }
  return kKernels32[0];
}
#endif

}  // namespace quorvix
