// SPDX-License-Identifier: Apache-2.0
// The filter's entry points as a host obtains them: VwGetRtns fills an entry table, and every
// call into a document goes through it; VwGetInfo answers the fixed facts about the filter.
#pragma once

#include <cstdint>
#include <string>

#include "imfilter/filter.h"

namespace imfilter::host {

// The interface version the host announces to VwGetRtns, and the table size it needs.
inline constexpr uint16_t kHostInterfaceVersion = IMFILTER_VERSION_ALL_POSITIONS;
inline constexpr std::size_t kEntryTableSize = IMFILTER_ENTRY_TABLE_MAX;

struct FilterEntries {
  using StreamOpen = int16_t(VW_CALL*)(LocalStream*, uint32_t, uint32_t, uint32_t, FilterProc*);
  using StreamOf = int16_t(VW_CALL*)(LocalStream*, FilterProc*);
  using GetData = void(VW_CALL*)(void*, FilterProc*);
  using SetData = void(VW_CALL*)(const void*, FilterProc*);
  using LocalUp = void(VW_CALL*)(HostFile*, LocalStream**, FilterProc*);
  using LocalDown = void(VW_CALL*)(LocalStream*, HostFile**);
  using AllocProc = FilterProc*(VW_CALL*)(void);
  using FreeProc = void(VW_CALL*)(FilterProc*);
  using SetUser = void(VW_CALL*)(uint32_t, uint32_t, FilterProc*);
  using SetSoRtn = void(VW_CALL*)(int16_t, VwEntry, FilterProc*);

  StreamOpen streamOpen = nullptr;
  StreamOf streamSection = nullptr;
  StreamOf streamRead = nullptr;
  StreamOf streamTell = nullptr;
  StreamOf streamSeek = nullptr;
  GetData getData = nullptr;
  SetData setData = nullptr;
  LocalUp localUp = nullptr;
  LocalDown localDown = nullptr;
  AllocProc allocProc = nullptr;
  FreeProc freeProc = nullptr;
  SetUser setUser = nullptr;
  SetSoRtn setSoRtn = nullptr;

  // Asks the filter for its entry table.
  static FilterEntries Load();
  // True when every entry point the host calls is present.
  bool Complete() const;
};

// What VwGetInfo tells about the filter.
struct FilterFacts {
  uint16_t saveBlockSize = 0;  // item 1
  uint16_t formatId = 0;       // item 7
  std::string buildDate;       // item 8, "Mmm dd yyyy"
  std::string buildTime;       // item 9, "hh:mm:ss"
  uint32_t signature = 0;      // item 12

  static FilterFacts Query();
  // True when the library is the archive filter this host was written for.
  bool Recognised() const;
};

}  // namespace imfilter::host
