// SPDX-License-Identifier: Apache-2.0
// The per-document instance: allocation, release, the saved block, the user values and the
// installation of the host's output routines.
#include <cstring>

#include "imfilter/filter.h"
#include "interface/routine_slots.h"
#include "platform/heap.h"

namespace imfilter {

// Creates and releases the per-document record and fills the parts of it a host may set. A new
// record is all zero, so its slots stay null until ResetRoutineSlots or VwSetSoRtn fills them.
// CallRoutine calls whatever a slot holds, so filling must come before any output.
void ResetRoutineSlots(FilterProc& proc) noexcept {
  const VwEntry noOp = NoOpEntry();
  for (int number = 1; number <= kHighestRoutineNumber; ++number) {
    const int slot = SlotIndexOf(number);
    if (slot != kNoSlot) proc.routineSlots[slot] = noOp;
  }
}

}  // namespace imfilter

extern "C" {

VW_EXPORT FilterProc* VW_CALL VwAllocProc(void) {
  void* block = imfilter::platform::AllocateBlock(sizeof(FilterProc));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(FilterProc));
  auto* proc = static_cast<FilterProc*>(block);
  // Kept so that VwFreeProc can release the block; a record whose ownAddress is null is not
  // released.
  proc->ownAddress = block;
  return proc;
}

VW_EXPORT void VW_CALL VwFreeProc(FilterProc* proc) {
  if (proc->ownAddress != nullptr) imfilter::platform::ReleaseBlock(proc->ownAddress);
}

VW_EXPORT void VW_CALL VwGetData(void* destination, FilterProc* proc) {
  std::memcpy(destination, &proc->saveBlock, sizeof(SaveBlock));
}

VW_EXPORT void VW_CALL VwSetData(const void* source, FilterProc* proc) {
  std::memcpy(&proc->saveBlock, source, sizeof(SaveBlock));
}

VW_EXPORT void VW_CALL VwSetUser(uint32_t value1, uint32_t value2, FilterProc* proc) {
  proc->userValue1 = value1;
  proc->userValue2 = value2;
}

VW_EXPORT void VW_CALL VwSetSoRtn(int16_t number, VwEntry routine, FilterProc* proc) {
  const int slot = imfilter::SlotIndexOf(number);
  // Numbers 0, 119, 120 and those outside 0 to 121 change nothing.
  if (slot == imfilter::kNoSlot) return;
  if (routine == nullptr) routine = imfilter::NoOpEntry();
  proc->routineSlots[slot] = routine;
  // Routine 121 also overwrites the IMFILTER_ROUTINE_TAB_STOP slot, so of two installations the
  // later one decides that slot.
  if (number == IMFILTER_ROUTINE_TAB_STOP_ALSO) {
    proc->routineSlots[imfilter::SlotIndexOf(IMFILTER_ROUTINE_TAB_STOP)] = routine;
  }
}

}  // extern "C"
