#include "size_plan.h"

#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "png_file.h"

namespace host {

std::string Size(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string GiB(double bytes) {
  char text[32];
  snprintf(text, sizeof(text), "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
  return text;
}

bool PlanScale(uint32_t width, uint32_t height, unsigned times, bool compare,
               SizePlan* plan, std::string* error) {
  uint64_t w = width, h = height;
  const std::string grown =
      times == 1 ? "after 1 pass (2x)"
                 : "after " + std::to_string(times) + " passes (2^" + std::to_string(times) + " x)";
  for (unsigned pass = 0; pass < times; ++pass) {
    w *= 2;
    h *= 2;
    if (w > UINT32_MAX || h > UINT32_MAX || 2 * w > UINT32_MAX) {
      // Width, height and the target's pitch in bytes are 32-bit fields.
      *error = "too large: " + grown + " it would be " + Size(w, h) +
               " pixels, past the 32-bit width, height and pitch fields of the module's frame record";
      return false;
    }
  }
  const uint64_t pictureWidth = compare ? 2 * w + kCompareGap : w;
  if (w > kPngMaxSide || h > kPngMaxSide || pictureWidth > kPngMaxSide) {
    *error = "too large: " + grown + " it would be " + Size(w, h) +
             " pixels, past the PNG limit of " +
             std::to_string(kPngMaxSide) + " pixels a side";
    return false;
  }
  // Decoded RGBA and its codes; then the last pass's source and target
  // (and the original codes for the comparison); rows and libraries.
  const double in = double(width) * height;
  const double out = double(w) * h;
  const double bytes = 6 * in + 2.5 * out + (compare ? 2 * in : 0) + 16 * double(pictureWidth) +
                       (64 << 20);
  const double limit = MemoryLimit();
  if (bytes > limit) {
    *error = "too large: " + grown + " to " + Size(w, h) + " pixels it needs about " +
             GiB(bytes) + " of memory, more than the " + GiB(limit) + " available";
    return false;
  }
  plan->width = static_cast<uint32_t>(w);
  plan->height = static_cast<uint32_t>(h);
  plan->bytes = bytes;
  return true;
}

double MemoryLimit() {
  double limit = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit rl;
    if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
      limit = std::min(limit, double(rl.rlim_cur));
    }
  }
  return limit;
}

void MemoryBudget::Acquire(double bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= limit_; });
  used_ += bytes;
}

void MemoryBudget::Release(double bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
    if (used_ < 1) used_ = 0;
  }
  freed_.notify_all();
}

}  // namespace host
