// SPDX-License-Identifier: Apache-2.0
// Process heap for platforms without a Windows heap: the C library's allocator.
#include <cstdlib>

#include "platform/heap.h"

namespace imfilter::platform {

void* AllocateBlock(std::size_t size) noexcept { return std::malloc(size); }

void ReleaseBlock(void* block) noexcept { std::free(block); }

}  // namespace imfilter::platform
