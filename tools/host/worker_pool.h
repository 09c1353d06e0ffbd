// The threads that enlarge a batch's images side by side.
#ifndef QUORVIX_HOST_WORKER_POOL_H
#define QUORVIX_HOST_WORKER_POOL_H

#include <stddef.h>

#include <functional>

namespace host {

// The most threads a batch runs at once (-j).
constexpr size_t kMaxWorkers = 128;

// One per processor, at most kMaxWorkers.
size_t DefaultWorkers();

// Runs job(0) to job(count - 1) on `workers` threads, this one among them
// (never more threads than jobs), each taking the next job left; returns
// when all are done.
void RunOnWorkers(size_t count, size_t workers, const std::function<void(size_t)>& job);

}  // namespace host

#endif  // QUORVIX_HOST_WORKER_POOL_H
