#include "progress.h"

#include <stdio.h>

#include "command.h"

namespace host {

void Progress::Done(const ScaleResult& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  for (const std::string& warning : result.warnings) {
    if (bar_ || statusShown_) fputs("\r\033[K", stderr);
    Complain(warning);
  }
  if (result.ok) {
    pixelsIn_ += result.pixelsIn;
    pixelsOut_ += result.pixelsOut;
  } else {
    ++failed_;
    if (bar_ || statusShown_) fputs("\r\033[K", stderr);
    Complain(result.message);
  }
  Draw();
}

void Progress::Status(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  fprintf(stderr, "\r\033[K%s", what.c_str());
  fflush(stderr);
  statusShown_ = true;
}

void Progress::Finish(double seconds, bool summary) {
  if (bar_ || statusShown_) fputs("\r\033[K", stderr);
  if (!summary || (total_ == 1 && failed_ == 1)) return;
  printf("%zu of %zu image%s scaled, %llu pixels in, %llu pixels out, %.3f s", total_ - failed_,
         total_, total_ == 1 ? "" : "s", pixelsIn_, pixelsOut_, seconds);
  if (failed_ > 0) printf(", %zu failed", failed_);
  printf("\n");
}

void Progress::Draw() {
  if (!bar_) return;
  constexpr size_t kWidth = 30;
  const size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
  fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
          std::string(kWidth - filled, ' ').c_str(), done_, total_);
  fflush(stderr);
}

}  // namespace host
