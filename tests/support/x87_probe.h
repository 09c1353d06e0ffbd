// Whether the x87 FPU is usable after a frame. The MMX registers are the x87
// registers: once MMX code has run, every x87 stack slot is marked in use,
// and x87 arithmetic gives NaN until the MMX state is emptied (emms).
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

#endif  // QUORVIX_SUPPORT_X87_PROBE_H
