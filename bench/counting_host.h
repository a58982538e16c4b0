// SPDX-License-Identifier: Apache-2.0
// A host whose output routines only count what they receive: the cheapest host a filter can
// have, so that what a benchmark measures is the filter's own work. The routines find their
// counters through the two user values, which carry the host's address, as a real host
// finds its document.
#pragma once

#include <cstdint>

#include "imfilter/filter.h"

namespace imfilter::bench {

// The character routine's two counters are kept apart on purpose: side by side, the compiler
// merges their two scalar increments into one 16-byte load, add and store, and the next call's
// 16-byte load then waits on that store (no fast store forwarding for vectors on this machine):
// the routine alone cost about 10 cycles per character, and held the floor under 320 MB/s
// where the same loop with scalar counters runs at about 530 MB/s.
struct OutputCounts {
  uint64_t characters = 0;
  uint64_t paragraphs = 0;    // routine 5 (1, 0)
  uint64_t otherCalls = 0;    // routines 88, 97 and 99
  uint64_t characterSum = 0;  // sum of the character values, a cheap checksum
  bool archiveEnded = false;  // routine 5 (2, 0) was called
};

class CountingHost {
 public:
  // Installs the counting routines through VwSetSoRtn and the user values through VwSetUser.
  void Install(FilterProc* proc);

  // The character routine (routine 1) and the user values it expects.
  static VwCharacterRoutine CharacterRoutine();
  uint32_t UserValue1() const;
  uint32_t UserValue2() const;

  static CountingHost& From(uint32_t user1, uint32_t user2);

  OutputCounts counts;
};

}  // namespace imfilter::bench
