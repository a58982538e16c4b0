// SPDX-License-Identifier: Apache-2.0
// The C library's allocator, set up for a program whose threads hand large blocks to one
// another (readers decode archives that one writer stores and frees).
#pragma once

namespace imarchive {

// Lets all threads share a few of the allocator's arenas, called once before any thread is
// started. GNU libc otherwise gives every thread an arena of its own, and each keeps the
// blocks freed in it for later: with a reader per core, the program's peak grows with the
// number of cores rather than with what it holds. Elsewhere it does nothing.
void ShareAllocatorArenas();

}  // namespace imarchive
