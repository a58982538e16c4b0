// The filter's entry points as a host obtains them: from the entry table that VwGetRtns fills,
// at the positions the host's interface version knows, each cast back to its signature.
#pragma once

#include <type_traits>

#include "imfilter/filter.h"

namespace imfilter::fuzzing {

struct HostEntries {
  decltype(&VwStreamOpen) streamOpen;
  decltype(&VwStreamSection) streamSection;
  decltype(&VwStreamRead) streamRead;
  decltype(&VwStreamTell) streamTell;
  decltype(&VwStreamSeek) streamSeek;
  decltype(&VwGetInfo) getInfo;
  decltype(&VwGetData) getData;
  decltype(&VwSetData) setData;
  decltype(&VwLocalUp) localUp;
  decltype(&VwLocalDown) localDown;
  decltype(&VwAllocProc) allocProc;
  decltype(&VwFreeProc) freeProc;
  decltype(&VwSetUser) setUser;
  decltype(&VwSetSoRtn) setSoRtn;
};

inline HostEntries LoadHostEntries() {
  constexpr uint16_t kInterfaceVersion = 29;
  VwEntry table[IMFILTER_ENTRY_TABLE_MAX] = {};
  VwGetRtns(table, kInterfaceVersion);
  auto at = [&table](auto& entry, int position) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(table[position]);
  };
  HostEntries entries{};
  at(entries.streamOpen, 0);
  at(entries.streamSection, 1);
  at(entries.streamRead, 2);
  at(entries.streamTell, 3);
  at(entries.streamSeek, 4);
  at(entries.getInfo, 5);
  at(entries.getData, 6);
  at(entries.setData, 7);
  at(entries.localUp, 8);
  at(entries.localDown, 9);
  at(entries.allocProc, 10);
  at(entries.freeProc, 11);
  at(entries.setUser, 12);
  at(entries.setSoRtn, 13);
  return entries;
}

}  // namespace imfilter::fuzzing
