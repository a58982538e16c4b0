// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>  // defines __GLIBC__ on GNU libc

#include "platform/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace imarchive {

void ShareAllocatorArenas() {
#if defined(__GLIBC__)
  // Two: the main thread's and one the others share. Measured with the case index's readers,
  // as fast as one arena per thread.
  constexpr int kArenas = 2;
  mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace imarchive
