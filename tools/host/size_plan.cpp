/*
 * Plans and limits the memory for enlarging an image. PlanScale doubles an image's sides once per
 * pass and refuses it if a side outgrows the module's 32-bit fields or the PNG limit, if its
 * pixels pass --max-pixels, or if its estimated bytes pass the memory limit. AvailableMemory
 * derives that limit from free system memory, capped by what the process's resource limits still
 * leave. MemoryBudget lets threads hold shares of it, waiting until enough is released.
 */
#include "size_plan.h"

#include <stdio.h>
#include <string.h>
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
  // One decimal place: 1610612736 bytes gives "1.5 GiB".
  snprintf(text, sizeof(text), "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
  return text;
}

std::string MiB(double bytes) {
  // The shift drops the remainder, so 1.9 MiB reads as "1 MiB".
  return std::to_string(static_cast<uint64_t>(bytes) >> 20) + " MiB";
}

std::string Count(uint64_t n, const char* thing) {
  // Count(1, "frame") gives "1 frame"; Count(3, "frame") gives "3 frames".
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

bool PlanScale(uint32_t width, uint32_t height, unsigned times, bool compare,
               const ScaleLimits& limits, double extraBytes, SizePlan* plan,
               std::string* error) {
  uint64_t w = width, h = height;
  const std::string grown =
      times == 1 ? "after 1 pass (2x)"
                 : "after " + std::to_string(times) + " passes (2^" + std::to_string(times) + " x)";
  for (unsigned pass = 0; pass < times; ++pass) {
    w *= 2;
    h *= 2;
    // Tested after every doubling, in 64 bits, so no value can wrap before it is caught; 2 * w is
    // the pitch at two bytes per pixel code.
    if (w > UINT32_MAX || h > UINT32_MAX || 2 * w > UINT32_MAX) {
      // Width, height and the target's pitch in bytes are 32-bit fields.
      *error = "too large: " + grown + " it would be " + Size(w, h) +
               " pixels, past the 32-bit width, height and pitch fields of the module's frame record";
      return false;
    }
  }
  // The comparison is the doubled original and the result side by side with kCompareGap between,
  // so 2w + gap wide.
  const uint64_t pictureWidth = compare ? 2 * w + kCompareGap : w;
  if (w > kPngMaxSide || h > kPngMaxSide || pictureWidth > kPngMaxSide) {
    *error = "too large: " + grown + " it would be " + Size(w, h) +
             " pixels, past the PNG limit of " +
             std::to_string(kPngMaxSide) + " pixels a side";
    return false;
  }
  if (w * h > limits.maxPixels) {
    *error = "too large: " + grown + " it would be " + Size(w, h) + " pixels, more than the " +
             std::to_string(limits.maxPixels) + " that --max-pixels allows";
    return false;
  }
  // Decoded RGBA and its codes; then the last pass's source and target
  // (and the original codes for the comparison); rows and libraries.
  const double in = double(width) * height;
  const double out = double(w) * h;
  // Example: 100x100 enlarged once to 200x200, with no extra and no comparison, gives 6*10000 +
  // 2.5*40000 + 16*200 + 64 MiB = 67272064 bytes.
  const double bytes = (6 + extraBytes) * in + 2.5 * out + (compare ? 2 * in : 0) +
                       16 * double(pictureWidth) + (64 << 20);
  if (bytes > limits.memory) {
    *error = "too large: " + grown + " to " + Size(w, h) + " pixels it needs about " +
             GiB(bytes) + " of memory, more than the " + GiB(limits.memory) + " available";
    return false;
  }
  plan->width = static_cast<uint32_t>(w);
  plan->height = static_cast<uint32_t>(h);
  plan->bytes = bytes;
  return true;
}

double AvailableMemory() {
  double available = -1;
  if (FILE* meminfo = fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kib = 0;
    while (fgets(line, sizeof(line), meminfo) != nullptr) {
      if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        available = double(kib) * 1024;
        break;
      }
    }
    fclose(meminfo);
  }
  if (available < 0) {  // no /proc: physical memory, all of it
    available = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
  }
  // A limit counts what the process holds already: its address space, or
  // its data (pages, from /proc/self/statm).
  unsigned long long pages[6] = {};
  if (FILE* statm = fopen("/proc/self/statm", "r")) {
    if (fscanf(statm, "%llu %llu %llu %llu %llu %llu", &pages[0], &pages[1], &pages[2],
               &pages[3], &pages[4], &pages[5]) != 6) {
      // On a short read, the used sizes count as zero, so each limit is taken whole.
      pages[0] = pages[5] = 0;
    }
    fclose(statm);
  }
  const double page = double(sysconf(_SC_PAGESIZE));
  const struct {
    int resource;
    double used;
  } limits[] = {{RLIMIT_AS, double(pages[0]) * page}, {RLIMIT_DATA, double(pages[5]) * page}};
  for (const auto& limit : limits) {
    struct rlimit rl;
    if (getrlimit(limit.resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
      // Floored at zero: a process already past a limit has nothing available.
      available = std::min(available, std::max(0.0, double(rl.rlim_cur) - limit.used));
    }
  }
  return available;
}

void MemoryBudget::Acquire(double bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A caller finding nothing held proceeds even if its bytes alone pass the limit, so one large
  // image cannot wait forever; others wait until theirs fits.
  freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= limit_; });
  used_ += bytes;
}

void MemoryBudget::Release(double bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
    // Clearing floating-point remainders lets the used_ == 0 case in Acquire still open.
    if (used_ < 1) used_ = 0;
  }
  // Notified after unlocking; each waiter rechecks its condition.
  freed_.notify_all();
}

}  // namespace host
