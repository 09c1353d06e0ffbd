/*
 * Draws each of the kMixedSizes frames once on one thread to get the expected images, then has
 * four threads draw them all six times at once and compares every image with the expected one.
 * Mismatches are counted across all threads, and the index of the first one recorded names the
 * frame in the report.
 */
#include "../checks.h"

#include <atomic>
#include <thread>
#include <vector>

#include "../frame_call.h"
#include "../harness.h"
#include "../watch.h"

namespace host::validate {

Outcome CheckThreads(const Context& ctx) {
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  const size_t n = sizeof(kMixedSizes) / sizeof(kMixedSizes[0]);
  auto call = [&](size_t i, uint32_t seed) {
    FrameCall c;
    c.width = kMixedSizes[i].width;
    c.height = kMixedSizes[i].height;
    c.targetWidth = k * c.width;
    c.targetHeight = k * c.height;
    c.seed = seed;
    return RunFrame(ctx.plugin, c).target;
  };
  std::vector<std::vector<uint16_t>> expected;
  for (size_t i = 0; i < n; ++i) expected.push_back(call(i, static_cast<uint32_t>(i)));

  SetActivity("%d threads calling the module at once", kThreads);
  std::atomic<int> mismatches{0};
  std::atomic<size_t> firstBad{n};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t j = 0; j < n; ++j) {
          // Each thread starts at a different shape, so the threads draw different sizes at the
          // same moment.
          const size_t i = (j + static_cast<size_t>(t)) % n;
          ReadInfo(ctx.plugin);  // its record is the entry-points check's
          if (call(i, static_cast<uint32_t>(i)) != expected[i]) {
            ++mismatches;
            size_t none = n;
            // none starts as n, the "nothing recorded yet" value, so only the first mismatch to
            // arrive stores its index.
            firstBad.compare_exchange_strong(none, i);
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  if (mismatches != 0) {
    const Size& s = kMixedSizes[firstBad.load()];
    // The total is 4 threads x 6 rounds x 7 shapes, 168 frames.
    return Fail(Format("%d of %d frames drawn by %d threads at once differ from the same frames "
                       "drawn by one thread, first a %ux%u frame", mismatches.load(),
                       kThreads * kRounds * static_cast<int>(n), kThreads, s.width, s.height));
  }
  return Pass(Format("%d threads, %d frames each, the same bytes as one thread", kThreads,
                     kRounds * static_cast<int>(n)));
}

}  // namespace host::validate
