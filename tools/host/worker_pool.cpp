/*
 * Spreads indexed jobs over threads that pull the next index from one shared counter.
 */
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace host {

size_t DefaultWorkers() {
  return std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxWorkers);
}

void RunOnWorkers(size_t count, size_t workers, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    // next++ is atomic, so each index goes to exactly one thread.
    for (size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < std::min(workers, count); ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace host
