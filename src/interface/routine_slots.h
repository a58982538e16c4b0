// SPDX-License-Identifier: Apache-2.0
// The routine slots of a FilterProc and the calls through them.
//
// The host installs its output routines by number (1 to 118 and 121). In the record the
// slots do not lie in number order: routines 1-30, 113, 109-112, 31-35, 104, 36-75, 114,
// 76-103, 105-108, 115-117, 118, two slots no number reaches, and 121. Hosts that fill the
// record directly rely on that order, so it is kept exactly.
#pragma once

#include <array>
#include <cstdint>

#include "imfilter/filter.h"

namespace imfilter {

inline constexpr int kHighestRoutineNumber = IMFILTER_ROUTINE_TAB_STOP_ALSO;
inline constexpr int kNoSlot = -1;

// Slot index for each routine number 0..121; kNoSlot where a number has no slot.
constexpr std::array<int, kHighestRoutineNumber + 1> MakeSlotIndexTable() {
  std::array<int, kHighestRoutineNumber + 1> table{};
  for (int& entry : table) entry = kNoSlot;
  int slot = 0;
  auto place = [&](int first, int last) {
    for (int number = first; number <= last; ++number) table[number] = slot++;
  };
  place(1, 30);
  place(113, 113);
  place(109, 112);
  place(31, 35);
  place(104, 104);
  place(36, 75);
  place(114, 114);
  place(76, 103);
  place(105, 108);
  place(115, 117);
  place(118, 118);
  slot += 2;  // two slots that no routine number reaches
  place(121, 121);
  return table;
}

inline constexpr auto kSlotIndex = MakeSlotIndexTable();
static_assert(kSlotIndex[121] == IMFILTER_ROUTINE_SLOTS - 1);
static_assert(kSlotIndex[118] == IMFILTER_ROUTINE_SLOTS - 4);
static_assert(kSlotIndex[119] == kNoSlot && kSlotIndex[120] == kNoSlot && kSlotIndex[0] == kNoSlot);

// Slot index for a routine number, or kNoSlot.
constexpr int SlotIndexOf(int number) {
  return number >= 0 && number <= kHighestRoutineNumber ? kSlotIndex[number] : kNoSlot;
}

// Calls routine `Number` with its leading arguments followed by the two user values. All
// routines are plain cdecl functions returning a 16-bit result; the argument types are those
// the host's routine of that number declares.
template <int Number, typename... Args>
inline int16_t CallRoutine(const FilterProc& proc, Args... args) {
  constexpr int slot = SlotIndexOf(Number);
  static_assert(slot != kNoSlot, "routine number without a slot");
  using Routine = int16_t(VW_CALL*)(Args..., uint32_t, uint32_t);
  auto routine = reinterpret_cast<Routine>(proc.routineSlots[slot]);
  return routine(args..., proc.userValue1, proc.userValue2);
}

// Stores the shared no-op in every slot that a routine number reaches.
void ResetRoutineSlots(FilterProc& proc) noexcept;

// The shared no-op as an entry pointer.
VwEntry NoOpEntry() noexcept;

}  // namespace imfilter
