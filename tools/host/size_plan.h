// How large an enlargement will be and how much memory it takes, checked
// before anything is allocated, and the memory shared by images enlarged
// at the same time.
#ifndef QUORVIX_HOST_SIZE_PLAN_H
#define QUORVIX_HOST_SIZE_PLAN_H

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace host {

// Pixels of the grey strip between the two halves of a comparison picture.
constexpr uint32_t kCompareGap = 8;

// Size of the enlarged image and a generous estimate of the memory that
// producing it takes.
struct SizePlan {
  uint32_t width = 0;
  uint32_t height = 0;
  double bytes = 0;
};

// Checks, before anything is allocated, that a width x height image
// enlarged `times` times fits the record's 32-bit fields, a PNG (the
// comparison picture too, when asked for) and this machine's memory.
bool PlanScale(uint32_t width, uint32_t height, unsigned times, bool compare,
               SizePlan* plan, std::string* error);

// Physical memory, or less when the process is limited.
double MemoryLimit();

// "1.5 GiB", for messages.
std::string GiB(double bytes);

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
