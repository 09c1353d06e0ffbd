// Whether the x87 FPU is usable after a frame. The MMX registers are the x87
// registers: once MMX code has run, every x87 stack slot is marked in use,
// and x87 arithmetic gives NaN until the MMX state is emptied (emms).
// Also the floating-point control state, which any function must give back
// to its caller as it found it.
#ifndef QUORVIX_SUPPORT_X87_PROBE_H
#define QUORVIX_SUPPORT_X87_PROBE_H

#include <stdint.h>

// x87 arithmetic that needs several stack slots, on values the compiler
// cannot fold: (1.5 * 4 + 0.25) / 2 - 0.125 = 3 exactly. long double is
// x87 on x86, 32- and 64-bit alike; elsewhere this is plain floating point.
__attribute__((noinline)) inline long double X87Compute() {
  static volatile long double v[5] = {1.5L, 4.0L, 0.25L, 2.0L, 0.125L};
  return (v[0] * v[1] + v[2]) / v[3] - v[4];
}

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHasX87 = true;

// The x87 tag word: 0xFFFF when every stack slot is empty, as it must be
// between functions.
inline uint16_t X87TagWord() {
  struct {
    uint32_t control, status, tag, rest[4];
  } env;
  // fnstenv masks all exceptions as a side effect; fldenv puts them back.
  __asm__ volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  return static_cast<uint16_t>(env.tag);
}
#else
constexpr bool kHasX87 = false;

inline uint16_t X87TagWord() { return 0xFFFF; }
#endif

// The floating-point control state: rounding, precision, flushing of tiny
// values and which exceptions trap. On x86 the x87 control word and MXCSR's
// control bits (6-15; bits 0-5 are sticky flags that any arithmetic may
// set); on 64-bit ARM the FPCR; on 32-bit ARM the FPSCR's control bits.
struct FpuControl {
  uint32_t x87 = 0;   // x86: the x87 control word; 0 elsewhere
  uint32_t simd = 0;  // MXCSR, FPCR or FPSCR, control bits only
  bool operator==(const FpuControl& o) const { return x87 == o.x87 && simd == o.simd; }
  bool operator!=(const FpuControl& o) const { return !(*this == o); }
};

constexpr uint32_t kMxcsrControl = 0xFFC0;
constexpr uint32_t kFpscrControl = 0x07F79F00;

inline FpuControl ReadFpuControl() {
  FpuControl c;
#if defined(__x86_64__) || defined(__i386__)
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  c.x87 = word;
#if defined(__SSE__)
  uint32_t mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  c.simd = mxcsr & kMxcsrControl;
#endif
#elif defined(__aarch64__)
  uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  c.simd = static_cast<uint32_t>(fpcr);
#elif defined(__arm__) && defined(__ARM_FP)
  uint32_t fpscr = 0;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  c.simd = fpscr & kFpscrControl;
#endif
  return c;
}

// Puts back a control state read before (the status flags stay as they are).
inline void WriteFpuControl(const FpuControl& c) {
#if defined(__x86_64__) || defined(__i386__)
  const uint16_t word = static_cast<uint16_t>(c.x87);
  __asm__ volatile("fldcw %0" : : "m"(word));
#if defined(__SSE__)
  uint32_t mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr = (mxcsr & ~kMxcsrControl) | c.simd;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
#elif defined(__aarch64__)
  const uint64_t fpcr = c.simd;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__arm__) && defined(__ARM_FP)
  uint32_t fpscr = 0;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  fpscr = (fpscr & ~kFpscrControl) | c.simd;
  __asm__ volatile("vmsr fpscr, %0" : : "r"(fpscr));
#else
  (void)c;
#endif
}

#endif  // QUORVIX_SUPPORT_X87_PROBE_H
