// What a run of `scale` shows while it works: a count of finished images
// and, on a terminal, a progress bar on the last line of stderr with
// failures printed above it; then the summary. A run ended by SIGINT,
// SIGTERM or SIGHUP says how far it got, terminal or not.
#ifndef QUORVIX_HOST_PROGRESS_H
#define QUORVIX_HOST_PROGRESS_H

#include <stddef.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch_plan.h"
#include "scale_image.h"

namespace host {

class Progress {
 public:
  // For `jobs`, which must outlive it. From now until it is destroyed, a
  // signal that ends the process first says how many jobs were done and
  // which inputs were not (see SetInterruptReport).
  Progress(const std::vector<Job>& jobs, bool bar);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Job `index` finished; its failure is printed. Any thread may call.
  void Done(size_t index, const ScaleResult& result);

  // One image's own progress, on the status line (only for a single image:
  // a batch shows its bar).
  void Status(const std::string& what);

  // The summary line; a single image that failed has said all there is.
  void Finish(double seconds, bool summary);

  bool failed() const { return failed_ > 0; }

 private:
  void Draw();
  static void Interrupted(int sig);

  std::mutex mutex_;
  const std::vector<Job>& jobs_;
  size_t total_;
  bool bar_;
  // Read by the signal handler too, without the lock.
  std::unique_ptr<std::atomic<bool>[]> finished_;
  std::atomic<size_t> done_{0};
  std::atomic<size_t> failed_{0};
  std::atomic<size_t> skipped_{0};
  std::atomic<bool> statusShown_{false};
  unsigned long long pixelsIn_ = 0;
  unsigned long long pixelsOut_ = 0;
};

}  // namespace host

#endif  // QUORVIX_HOST_PROGRESS_H
