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
      : streamOpen(As<decltype(&VwStreamOpen)>(table[0])),
        streamSection(As<decltype(&VwStreamSection)>(table[1])),
        streamRead(As<decltype(&VwStreamRead)>(table[2])),
        streamTell(As<decltype(&VwStreamTell)>(table[3])),
        streamSeek(As<decltype(&VwStreamSeek)>(table[4])),
        getData(As<decltype(&VwGetData)>(table[6])),
        setData(As<decltype(&VwSetData)>(table[7])),
        localUp(As<decltype(&VwLocalUp)>(table[8])),
        localDown(As<decltype(&VwLocalDown)>(table[9])),
        allocProc(As<decltype(&VwAllocProc)>(table[10])),
        freeProc(As<decltype(&VwFreeProc)>(table[11])),
        setUser(As<decltype(&VwSetUser)>(table[12])),
        setSoRtn(As<decltype(&VwSetSoRtn)>(table[13])) {}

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
  constexpr uint16_t kLatestTableVersion = 29;
  VwEntry table[IMFILTER_ENTRY_TABLE_MAX] = {};
  VwGetRtns(table, kLatestTableVersion);
  return EntryPoints(table);
}

}  // namespace imfilter::testing
