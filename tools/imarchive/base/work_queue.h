// SPDX-License-Identifier: Apache-2.0
// A simple work queue: a fixed set of threads, each taking the next task off a shared counter
// until none is left. Tasks share nothing through the queue; each writes only its own result.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace imarchive {

// Calls task(i) for each i of `order`, in that order of starting, on at most `workers`
// threads, and returns once every call has returned. When a task throws, no further task
// starts, and the first exception thrown is thrown again here once the others have returned.
void RunInParallel(std::span<const std::size_t> order, unsigned workers,
                   const std::function<void(std::size_t)>& task);

// The number of threads the machine runs at once (at least 1).
unsigned HardwareThreads();

}  // namespace imarchive
