// What a run of `scale` shows while it works: a count of finished images
// and, on a terminal, a progress bar on the last line of stderr with
// failures printed above it; then the summary.
#ifndef QUORVIX_HOST_PROGRESS_H
#define QUORVIX_HOST_PROGRESS_H

#include <stddef.h>

#include <mutex>
#include <string>

#include "scale_image.h"

namespace host {

class Progress {
 public:
  Progress(size_t total, bool bar) : total_(total), bar_(bar) { Draw(); }

  // One image finished; its failure is printed. Any thread may call.
  void Done(const ScaleResult& result);

  // One image's own progress, on the status line (only for a single image:
  // a batch shows its bar).
  void Status(const std::string& what);

  // The summary line; a single image that failed has said all there is.
  void Finish(double seconds, bool summary);

  bool failed() const { return failed_ > 0; }

 private:
  void Draw();

  std::mutex mutex_;
  size_t total_;
  bool bar_;
  size_t done_ = 0;
  size_t failed_ = 0;
  bool statusShown_ = false;
  unsigned long long pixelsIn_ = 0;
  unsigned long long pixelsOut_ = 0;
};

}  // namespace host

#endif  // QUORVIX_HOST_PROGRESS_H
