// Work over a list on a few threads at once, for lists whose items do not depend on
// each other (pictures, metadata): each thread takes the next index until none is
// left.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace oc {

// Runs fn(i) for every i below n on up to `workers` threads, the calling one among
// them, and returns when all are done. `workerDone`, when given, runs on each of
// those threads after its last item.
inline void forEachIndex(size_t n, size_t workers, const std::function<void(size_t)>& fn,
                         const std::function<void()>& workerDone = {}) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    if (workerDone) workerDone();
  };
  workers = std::min(workers, n);
  std::vector<std::jthread> pool;
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  if (workers > 0) work();
}

// How many threads a list of n items is worth: one per `perWorker` items, at most
// `cap` and no more than the machine has cores.
inline size_t workersFor(size_t n, size_t perWorker, size_t cap) {
  size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::clamp<size_t>(n / std::max<size_t>(1, perWorker), 1, std::min(cap, cores));
}

}  // namespace oc
