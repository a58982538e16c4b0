// SPDX-License-Identifier: Apache-2.0
// The document entry points, typed, from an entry table that VwGetRtns filled: the way a host
// reaches the filter, whether it linked the library or loaded it at run time.
#pragma once

#include "imfilter/filter.h"

namespace imfilter::testing {

template <typename Function>
Function As(VwEntry entry) {
  return reinterpret_cast<Function>(entry);
}

struct EntryPoints {
  explicit EntryPoints(const VwEntry* table)
      : streamOpen(As<decltype(&VwStreamOpen)>(table[VW_ENTRY_STREAM_OPEN])),
        streamSection(As<decltype(&VwStreamSection)>(table[VW_ENTRY_STREAM_SECTION])),
        streamRead(As<decltype(&VwStreamRead)>(table[VW_ENTRY_STREAM_READ])),
        streamTell(As<decltype(&VwStreamTell)>(table[VW_ENTRY_STREAM_TELL])),
        streamSeek(As<decltype(&VwStreamSeek)>(table[VW_ENTRY_STREAM_SEEK])),
        getData(As<decltype(&VwGetData)>(table[VW_ENTRY_GET_DATA])),
        setData(As<decltype(&VwSetData)>(table[VW_ENTRY_SET_DATA])),
        localUp(As<decltype(&VwLocalUp)>(table[VW_ENTRY_LOCAL_UP])),
        localDown(As<decltype(&VwLocalDown)>(table[VW_ENTRY_LOCAL_DOWN])),
        allocProc(As<decltype(&VwAllocProc)>(table[VW_ENTRY_ALLOC_PROC])),
        freeProc(As<decltype(&VwFreeProc)>(table[VW_ENTRY_FREE_PROC])),
        setUser(As<decltype(&VwSetUser)>(table[VW_ENTRY_SET_USER])),
        setSoRtn(As<decltype(&VwSetSoRtn)>(table[VW_ENTRY_SET_SO_RTN])) {}

  decltype(&VwStreamOpen) streamOpen;
  decltype(&VwStreamSection) streamSection;
  decltype(&VwStreamRead) streamRead;
  decltype(&VwStreamTell) streamTell;
  decltype(&VwStreamSeek) streamSeek;
  decltype(&VwGetData) getData;
  decltype(&VwSetData) setData;
  decltype(&VwLocalUp) localUp;
  decltype(&VwLocalDown) localDown;
  decltype(&VwAllocProc) allocProc;
  decltype(&VwFreeProc) freeProc;
  decltype(&VwSetUser) setUser;
  decltype(&VwSetSoRtn) setSoRtn;
};

// The entry points of the filter linked into this program, from its own entry table.
inline EntryPoints LinkedEntryPoints() {
  VwEntry table[IMFILTER_ENTRY_TABLE_MAX] = {};
  VwGetRtns(table, IMFILTER_VERSION_ALL_POSITIONS);
  return EntryPoints(table);
}

}  // namespace imfilter::testing
