// SPDX-License-Identifier: Apache-2.0
// The two pieces of work the benchmarks compare, on the same archive bytes:
//
// - the filter, driven through its exported entry points the way a host drives it, reading
//   the archive through a HostFile over memory and reporting to counting routines;
// - the call-matched floor: the least work that the filter's interface allows. Every archive
//   byte has to be read, and every message byte XORed with a key byte; every character of the
//   document has to be handed to routine 1 through a pointer the filter cannot see through.
//   The floor reads and XORs every byte of the archive and makes one such call per byte, or
//   one per character of the filter's document where the document holds more characters than
//   the archive has bytes (name lines and timestamps of short messages), with no record
//   structure, no buffering and no inline codes.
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

// The number of characters the filter hands to routine 1 over `file`: the count the floor
// matches. Runs one whole document.
uint64_t DocumentCharacters(testing::MemoryFile& file);

// The floor over `bytes`, cycling through `key` (an empty key leaves the bytes unchanged, as
// it does in the filter): one call of routine 1 per byte, then as many more as `characters`
// exceeds the number of bytes.
void DescrambleToRoutine(std::span<const uint8_t> bytes, std::string_view key, uint64_t characters,
                         CountingHost& host);

// The number of routine 1 calls the floor makes for an archive of `bytes` bytes whose
// document holds `characters` characters.
inline uint64_t FloorCalls(uint64_t bytes, uint64_t characters) {
  return characters > bytes ? characters : bytes;
}

// Whether what a run reported fits the archive; `problem` says what does not.
bool FilterRunLooksRight(const BenchArchive& archive, const OutputCounts& counts,
                         std::string& problem);
bool FloorRunLooksRight(std::size_t bytes, uint64_t characters, const OutputCounts& counts,
                        std::string& problem);

}  // namespace imfilter::bench
