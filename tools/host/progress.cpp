/*
 * Tracks a run of scale jobs and reports on stderr. The constructor publishes the object in gRun
 * and registers Interrupted, so a terminating signal can report how far the run got, and the
 * destructor undoes both. Done records each job's outcome under the mutex: it marks the job
 * finished, counts skips and failures, prints warnings and failures, then redraws the bar. Finish
 * clears the bar and prints the summary on stdout. The handler reads only atomics and builds its
 * text in the fixed Line buffer, so it never takes the lock or allocates.
 */
#include "progress.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "command.h"
#include "pending_file.h"

namespace host {
namespace {

// The run the signal handler reports on.
std::atomic<Progress*> gRun{nullptr};

// A message built in a fixed buffer, as a signal handler may: no
// allocation, no locks, cut short rather than overrun.
class Line {
 public:
  Line& operator<<(const char* text) {
    while (*text != '\0' && size_ < sizeof(text_)) text_[size_++] = *text++;
    return *this;
  }
  Line& operator<<(size_t n) {
    char digits[24];
    size_t count = 0;
    // A do-while so that zero still gives "0". Digits come out last first, so 305 is stored as
    // '5','0','3' and copied back reversed; 24 places hold the 20 digits of the largest 64-bit
    // value.
    do {
      digits[count++] = char('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (count > 0 && size_ < sizeof(text_)) text_[size_++] = digits[--count];
    return *this;
  }
  void Write() const {
    // write() may take fewer bytes than asked, so it loops from the offset; on an error or no
    // progress it gives up, as a handler can do nothing better.
    for (size_t at = 0; at < size_;) {
      const ssize_t n = write(STDERR_FILENO, text_ + at, size_ - at);
      if (n <= 0) return;
      at += size_t(n);
    }
  }

 private:
  char text_[4096];
  size_t size_ = 0;
};

// Inputs named in the report of an interrupted run; the rest are counted.
constexpr size_t kNamesShown = 5;

}  // namespace

Progress::Progress(const std::vector<Job>& jobs, bool bar)
    : jobs_(jobs),
      total_(jobs.size()),
      bar_(bar),
      finished_(new std::atomic<bool>[jobs.size()]) {
  for (size_t i = 0; i < total_; ++i) finished_[i].store(false);
  // Published before the report is registered, so a signal that arrives as soon as it is installed
  // finds this run.
  gRun.store(this);
  SetInterruptReport(Interrupted);
  // Shows the empty bar, 0/N, at once.
  Draw();
}

Progress::~Progress() {
  SetInterruptReport(nullptr);
  gRun.store(nullptr);
}

void Progress::Interrupted(int sig) {
  // A reader that closed the pipe early stopped the run on purpose.
  const Progress* run = gRun.load();
  if (run == nullptr || sig == SIGPIPE) return;
  // Counts read before the marks, which are set first: never more failed
  // and skipped than done.
  const size_t failed = run->failed_.load(), skipped = run->skipped_.load();
  size_t done = 0;
  // Counted from the marks rather than done_, so the count agrees with the list of unfinished
  // inputs below.
  for (size_t i = 0; i < run->total_; ++i) done += run->finished_[i].load() ? 1 : 0;
  Line line;
  // Carriage return and clear-line, so the report replaces the bar or status text instead of
  // following it.
  if (run->bar_ || run->statusShown_.load()) line << "\r\033[K";
  line << "quorvix-host: interrupted by " << (sig == SIGINT    ? "SIGINT"
                                              : sig == SIGTERM ? "SIGTERM"
                                              : sig == SIGHUP  ? "SIGHUP"
                                                               : "a signal")
       << ": " << done << " of " << run->total_ << (run->total_ == 1 ? " image" : " images")
       << " done (" << done - failed - skipped << " scaled, " << skipped << " skipped, " << failed
       << " failed)";
  if (done < run->total_) {
    line << "; not done: ";
    size_t shown = 0;
    for (size_t i = 0; i < run->total_; ++i) {
      if (run->finished_[i].load()) continue;
      if (shown < kNamesShown) {
        // With 8 unfinished inputs, the first 5 are named and " and 3 more" follows.
        line << (shown > 0 ? ", " : "") << run->jobs_[i].input.c_str();
      }
      ++shown;
    }
    if (shown > kNamesShown) line << " and " << shown - kNamesShown << " more";
    if (run->total_ > 1) line << "; the same command with -n does only what is left";
  }
  line << "\n";
  line.Write();
}

void Progress::Done(size_t index, const ScaleResult& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set before any count changes, to match the handler's reading order of counts then marks.
  finished_[index].store(true);
  for (const std::string& warning : result.warnings) {
    // The bar is cleared before each message so the message does not land after it; Draw puts it
    // back below.
    if (bar_ || statusShown_) fputs("\r\033[K", stderr);
    Complain(warning);
  }
  if (result.ok) {
    pixelsIn_ += result.pixelsIn;
    pixelsOut_ += result.pixelsOut;
  } else if (result.skipped) {
    ++skipped_;
  } else {
    ++failed_;
    if (bar_ || statusShown_) fputs("\r\033[K", stderr);
    Complain(result.message);
  }
  ++done_;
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
  const size_t failed = failed_, skipped = skipped_;
  // A single failed image's message came from Done, so only the clearing is needed.
  if (!summary || (total_ == 1 && failed == 1)) return;
  // With 10 jobs, 2 failed and 1 skipped, this says "7 of 10 images scaled".
  printf("%zu of %zu image%s scaled, %llu pixels in, %llu pixels out, %.3f s",
         total_ - failed - skipped, total_, total_ == 1 ? "" : "s", pixelsIn_, pixelsOut_, seconds);
  if (skipped > 0) printf(", %zu skipped (output there already)", skipped);
  if (failed > 0) printf(", %zu failed", failed);
  printf("\n");
}

void Progress::Draw() {
  if (!bar_) return;
  constexpr size_t kWidth = 30;
  const size_t done = done_;
  // For 7 of 20 done, 7*30/20 = 10 '#' then 20 spaces; with no jobs, the bar is full.
  const size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
  fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
          std::string(kWidth - filled, ' ').c_str(), done, total_);
  fflush(stderr);
}

}  // namespace host
