// SPDX-License-Identifier: Apache-2.0
// The two pieces of work the benchmarks compare, on the same archive bytes:
//
// - the filter, driven through its exported entry points the way a host drives it, reading
//   the archive through a HostFile over memory and reporting to counting routines;
// - the floor: the least work per byte that the filter's interface allows. Every message byte
//   has to be read, XORed with a key byte, and handed to routine 1 through a pointer the
//   filter cannot see through. The floor does exactly that for every byte of the archive, with
//   no record structure, no buffering and no inline codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bench_archives.h"
#include "counting_host.h"
#include "memory_file.h"

namespace imfilter::bench {

// One whole document: VwAllocProc, VwLocalUp, the routines, VwStreamOpen, VwStreamSection,
// VwStreamRead until the end of the archive, VwLocalDown, VwFreeProc.
void ConvertThroughEntryPoints(testing::MemoryFile& file, CountingHost& host);

// The floor over `bytes`, cycling through `key` (an empty key leaves the bytes unchanged, as
// it does in the filter).
void DescrambleToRoutine(std::span<const uint8_t> bytes, std::string_view key, CountingHost& host);

// Whether what a run reported fits the archive; `problem` says what does not.
bool FilterRunLooksRight(const BenchArchive& archive, const OutputCounts& counts,
                         std::string& problem);
bool FloorRunLooksRight(const BenchArchive& archive, const OutputCounts& counts,
                        std::string& problem);

}  // namespace imfilter::bench
