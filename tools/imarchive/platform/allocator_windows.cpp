// SPDX-License-Identifier: Apache-2.0
#include "platform/allocator.h"

namespace imarchive {

// The Windows heap is one for all threads.
void ShareAllocatorArenas() {}

}  // namespace imarchive
