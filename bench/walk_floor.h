// The walk's floor: the row walk that the SIMD kernels share, with the rule
// taken out (walk_floor.cpp), as the benchmarks measure it beside the call.
// Plain declarations only: this is included by files compiled with a
// kernel's instruction set, which must define no inline code that another
// file could end up calling.
#ifndef QUORVIX_BENCH_WALK_FLOOR_H
#define QUORVIX_BENCH_WALK_FLOOR_H

#include "scaler.h"

namespace bench {

struct WalkFloor {
  const char* kernel;  // whose walk it makes the loads and stores of
  quorvix::ScaleFrame2xFn walk;
  // With non-temporal stores, as the kernel's streaming walk; null where the
  // kernel has none.
  quorvix::ScaleFrame2xFn walkStream;
  const WalkFloor* next;
};

// The floors compiled into the program, each put at the head of the list by
// its own walk_floor.cpp object as the program starts.
inline const WalkFloor* walkFloors = nullptr;

}  // namespace bench

#endif  // QUORVIX_BENCH_WALK_FLOOR_H
