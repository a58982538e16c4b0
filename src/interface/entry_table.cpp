// SPDX-License-Identifier: Apache-2.0
// The entry table: the host hands over an array of entry pointers and its interface version;
// the filter fills the positions that version knows. Positions it does not write keep what
// the host put there.
#include "imfilter/filter.h"
#include "interface/routine_slots.h"

namespace imfilter {
namespace {

template <typename Function>
VwEntry AsEntry(Function* function) {
  return reinterpret_cast<VwEntry>(function);
}

constexpr int kAlwaysWritten = 18;  // positions 0 to 17
constexpr int kSecondNoOp = 17;
constexpr int kPosition18 = 18;
constexpr int kFirstOf19To21 = 19;
constexpr int kLastOf19To21 = 21;
constexpr int kFirstOf22To32 = 22;
constexpr int kLastOf22To32 = IMFILTER_ENTRY_TABLE_MAX - 1;

VwEntry* FillEntryTable(VwEntry* table, uint16_t version) {
  const VwEntry noOp = NoOpEntry();
  VwEntry always[kAlwaysWritten] = {};
  always[VW_ENTRY_STREAM_OPEN] = AsEntry(&VwStreamOpen);
  always[VW_ENTRY_STREAM_SECTION] = AsEntry(&VwStreamSection);
  always[VW_ENTRY_STREAM_READ] = AsEntry(&VwStreamRead);
  always[VW_ENTRY_STREAM_TELL] = AsEntry(&VwStreamTell);
  always[VW_ENTRY_STREAM_SEEK] = AsEntry(&VwStreamSeek);
  always[VW_ENTRY_GET_INFO] = AsEntry(&VwGetInfo);
  always[VW_ENTRY_GET_DATA] = AsEntry(&VwGetData);
  always[VW_ENTRY_SET_DATA] = AsEntry(&VwSetData);
  always[VW_ENTRY_LOCAL_UP] = AsEntry(&VwLocalUp);
  always[VW_ENTRY_LOCAL_DOWN] = AsEntry(&VwLocalDown);
  always[VW_ENTRY_ALLOC_PROC] = AsEntry(&VwAllocProc);
  always[VW_ENTRY_FREE_PROC] = AsEntry(&VwFreeProc);
  always[VW_ENTRY_SET_USER] = AsEntry(&VwSetUser);
  always[VW_ENTRY_SET_SO_RTN] = AsEntry(&VwSetSoRtn);
  always[VW_ENTRY_NO_OP] = noOp;
  always[kSecondNoOp] = noOp;  // 15 and 16 stay null
  for (int position = 0; position < kAlwaysWritten; ++position) table[position] = always[position];
  if (version >= IMFILTER_VERSION_POSITION_18) table[kPosition18] = noOp;
  if (version >= IMFILTER_VERSION_POSITIONS_19_TO_21) {
    for (int position = kFirstOf19To21; position <= kLastOf19To21; ++position) {
      table[position] = nullptr;
    }
  }
  if (version >= IMFILTER_VERSION_ALL_POSITIONS) {
    for (int position = kFirstOf22To32; position <= kLastOf22To32; ++position) {
      table[position] = nullptr;
    }
  }
  return table;
}

}  // namespace
}  // namespace imfilter

extern "C" VW_EXPORT VwEntry* VW_CALL VwGetRtns(VwEntry* table, uint16_t version) {
  return imfilter::FillEntryTable(table, version);
}
