// SPDX-License-Identifier: Apache-2.0
// Replaces the filter's process heap in the test build (a link-time seam: the shared library
// links the real heap). Single-threaded, like the filter's callers in these tests.
#include "test_heap.h"

#include <cstdlib>
#include <cstring>

#include "platform/heap.h"

namespace imfilter::testing {
namespace {
HeapCounters counters;
int succeedFirst = 0;
int failCount = 0;
int fillByte = -1;
}  // namespace

HeapCounters HeapCounts() { return counters; }

void ResetHeap() {
  counters = {};
  succeedFirst = 0;
  failCount = 0;
  fillByte = -1;
}

void FillNewBlocks(int byte) { fillByte = byte; }

void FailAllocations(int skip, int count) {
  succeedFirst = skip;
  failCount = count;
}

}  // namespace imfilter::testing

namespace imfilter::platform {

void* AllocateBlock(std::size_t size) noexcept {
  using namespace imfilter::testing;
  if (succeedFirst > 0) {
    --succeedFirst;
  } else if (failCount != 0) {
    if (failCount > 0) --failCount;
    return nullptr;
  }
  void* block = std::malloc(size);
  if (block != nullptr) {
    if (fillByte >= 0) std::memset(block, fillByte, size);
    ++counters.allocations;
    ++counters.live;
  }
  return block;
}

void ReleaseBlock(void* block) noexcept {
  if (block == nullptr) return;
  ++imfilter::testing::counters.releases;
  --imfilter::testing::counters.live;
  std::free(block);
}

}  // namespace imfilter::platform
