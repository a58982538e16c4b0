// SPDX-License-Identifier: Apache-2.0
// The process heap: the only source of memory the filter uses. Each document takes exactly
// two blocks, its FilterProc and its LocalStream, and nothing is allocated while reading.
#pragma once

#include <cstddef>

namespace imfilter::platform {

// Returns a block of at least `size` bytes, or null when the heap cannot supply it. The
// content of the block is unspecified.
void* AllocateBlock(std::size_t size) noexcept;

// Returns a block obtained from AllocateBlock to the heap. Null is ignored.
void ReleaseBlock(void* block) noexcept;

}  // namespace imfilter::platform
