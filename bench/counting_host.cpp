// SPDX-License-Identifier: Apache-2.0
#include "counting_host.h"

namespace imfilter::bench {
namespace {

using U = uint32_t;

int16_t VW_CALL CountCharacter(uint16_t character, U user1, U user2) {
  OutputCounts& counts = CountingHost::From(user1, user2).counts;
  ++counts.characters;
  counts.characterSum += character;
  return 0;
}

// Answers 0 to every paragraph break, so that one VwStreamRead reads on to the end.
int16_t VW_CALL CountBreak(U kind, U, U user1, U user2) {
  OutputCounts& counts = CountingHost::From(user1, user2).counts;
  // The end is not counted as a paragraph; this flag ends the read loop in
  // ConvertThroughEntryPoints.
  if (kind == IMFILTER_BREAK_END_OF_ARCHIVE) {
    counts.archiveEnded = true;
    return 1;
  }
  ++counts.paragraphs;
  return 0;
}

int16_t VW_CALL CountColour(U, U, U user1, U user2) {
  ++CountingHost::From(user1, user2).counts.otherCalls;
  return 0;
}

int16_t VW_CALL CountHostText(U, U user1, U user2) {
  ++CountingHost::From(user1, user2).counts.otherCalls;
  return 0;
}

int16_t VW_CALL CountProperty(U, U, U, U, U user1, U user2) {
  ++CountingHost::From(user1, user2).counts.otherCalls;
  return 0;
}

template <typename Routine>
void SetRoutine(FilterProc* proc, int16_t number, Routine routine) {
  // The cast drops the signature, so the compiler cannot check that a routine fits its number.
  VwSetSoRtn(number, reinterpret_cast<VwEntry>(routine), proc);
}

}  // namespace

// Call after VwLocalUp, which resets the routine slots.
void CountingHost::Install(FilterProc* proc) {
  SetRoutine(proc, IMFILTER_ROUTINE_CHARACTER, &CountCharacter);
  SetRoutine(proc, IMFILTER_ROUTINE_BREAK, &CountBreak);
  SetRoutine(proc, IMFILTER_ROUTINE_TEXT_COLOUR, &CountColour);
  SetRoutine(proc, IMFILTER_ROUTINE_HOST_TEXT, &CountHostText);
  SetRoutine(proc, IMFILTER_ROUTINE_PROPERTY, &CountProperty);
  VwSetUser(UserValue1(), UserValue2(), proc);
}

VwCharacterRoutine CountingHost::CharacterRoutine() { return &CountCharacter; }

uint32_t CountingHost::UserValue1() const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

uint32_t CountingHost::UserValue2() const {
  // Widening first keeps the shift defined where uintptr_t has 32 bits; the result is then 0.
  return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) >> 32);
}

CountingHost& CountingHost::From(uint32_t user1, uint32_t user2) {
  // For example, user2 0x7ffc and user1 0x10 give 0x7ffc00000010.
  const uint64_t address = uint64_t{user2} << 32 | user1;
  return *reinterpret_cast<CountingHost*>(static_cast<uintptr_t>(address));
}

}  // namespace imfilter::bench
