// SPDX-License-Identifier: Apache-2.0
// Process heap on Windows: blocks come from and return to the heap of the host process, so a
// host that inspects its heap sees the filter's two blocks per document there.
#include <windows.h>

#include "platform/heap.h"

namespace imfilter::platform {

void* AllocateBlock(std::size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }

void ReleaseBlock(void* block) noexcept {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace imfilter::platform
