// SPDX-License-Identifier: Apache-2.0
// The process heap as the tests see it: it counts blocks and can be told to refuse.
#pragma once

#include <cstddef>

namespace imfilter::testing {

struct HeapCounters {
  std::size_t allocations = 0;  // blocks handed out
  std::size_t releases = 0;     // blocks returned
  std::size_t live = 0;         // handed out and not yet returned
};

// Counters since the last ResetHeap().
HeapCounters HeapCounts();
void ResetHeap();

// The next `count` allocations after `skip` successful ones fail (count < 0: all of them).
void FailAllocations(int skip, int count = 1);

// Every block handed out from now on is filled with `byte`, as memory a heap gives back holds
// whatever was there before; a negative `byte` leaves blocks as malloc gives them.
void FillNewBlocks(int byte);

}  // namespace imfilter::testing
