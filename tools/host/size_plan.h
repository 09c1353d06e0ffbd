// How large an enlargement will be and how much memory it takes, checked
// before anything is allocated, and the memory shared by images enlarged
// at the same time.
#ifndef QUORVIX_HOST_SIZE_PLAN_H
#define QUORVIX_HOST_SIZE_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace host {

// Pixels of the grey strip between the two halves of a comparison picture.
constexpr uint32_t kCompareGap = 8;

// --max-pixels when none is given: 16384 x 16384 output pixels per image,
// all its frames counted, as much as a file from anywhere may ask for.
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

// What one image may cost.
struct ScaleLimits {
  uint64_t maxPixels = kDefaultMaxPixels;  // output pixels, all frames counted
  double memory = 0;                       // bytes: what is available (AvailableMemory())
};

// Size of the enlarged image and a generous estimate of the memory that
// producing it takes.
struct SizePlan {
  uint32_t width = 0;
  uint32_t height = 0;
  double bytes = 0;
};

// Checks, before anything is allocated, that a width x height image
// enlarged `times` times fits the record's 32-bit fields, a PNG (the
// comparison picture too, when asked for), --max-pixels and the memory
// available. `extraBytes` per input pixel are the reader's own (an
// animation's second canvas).
bool PlanScale(uint32_t width, uint32_t height, unsigned times, bool compare,
               const ScaleLimits& limits, double extraBytes, SizePlan* plan,
               std::string* error);

// The memory this process can take now: what the system has available
// (MemAvailable: free memory and caches it can drop), or less when the
// process's address space or data size is limited.
double AvailableMemory();

// "1.5 GiB", for messages.
std::string GiB(double bytes);

// "512 MiB" (whole MiB, rounded down), for messages.
std::string MiB(double bytes);

// "1 frame", "3 frames", for messages.
std::string Count(uint64_t n, const char* thing);

// Memory shared by images being enlarged at the same time: an image waits
// until its estimate fits beside the others' (one alone always runs).
class MemoryBudget {
 public:
  explicit MemoryBudget(double limit) : limit_(limit) {}
  void Acquire(double bytes);
  void Release(double bytes);

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  double limit_;
  double used_ = 0;
};

// Holds a share of a budget (none if the budget is null) until it goes,
// however the image ends.
class Reservation {
 public:
  Reservation(MemoryBudget* budget, double bytes) : budget_(budget), bytes_(bytes) {
    if (budget_ != nullptr) budget_->Acquire(bytes_);
  }
  ~Reservation() {
    if (budget_ != nullptr) budget_->Release(bytes_);
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  MemoryBudget* budget_;
  double bytes_;
};

// "320x240", for messages.
std::string Size(uint64_t width, uint64_t height);

}  // namespace host

#endif  // QUORVIX_HOST_SIZE_PLAN_H
