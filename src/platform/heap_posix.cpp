// Process heap for platforms without a Windows heap: the C library's allocator.
#include "platform/heap.h"

#include <cstdlib>

namespace imfilter::platform {

void* AllocateBlock(std::size_t size) noexcept { return std::malloc(size); }

void ReleaseBlock(void* block) noexcept { std::free(block); }

}  // namespace imfilter::platform
