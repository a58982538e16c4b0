// SPDX-License-Identifier: Apache-2.0
#include "base/work_queue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace imarchive {

// Worker threads draw positions in `order` from one atomic counter; the first exception ends the
// handing out and reaches the caller after the join.
void RunInParallel(std::span<const std::size_t> order, unsigned workers,
                   const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t taken = next.fetch_add(1); taken < order.size(); taken = next.fetch_add(1)) {
      try {
        task(order[taken]);
      } catch (...) {
        const std::lock_guard lock(failed);
        if (!failure) failure = std::current_exception();
        next = order.size();  // no further task starts
      }
    }
  };
  // No more threads than tasks: 8 workers for 3 tasks give 3, 0 workers count as 1, and an empty
  // order starts none.
  const std::size_t threads = std::min<std::size_t>(std::max(workers, 1u), order.size());
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(work);
    // The jthreads join as the pool goes out of scope.
  }
  // Read without the lock, since the join above has ended the threads that write it.
  if (failure) std::rethrow_exception(failure);
}

unsigned HardwareThreads() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace imarchive
