// SPDX-License-Identifier: Apache-2.0
// Where the host finds the filter's two exported functions. Linked with the shared library
// they are the library's own; on Windows the host loads imfilter.dll from the folder of its
// own program (never from the current folder or the search path) and looks them up, as any
// host of the DLL does. The rest of the entry points come from the table VwGetRtns fills.
#pragma once

#include <cstdint>
#include <string>

#include "imfilter/filter.h"

namespace imfilter::host {

struct FilterLibrary {
  using GetRtns = VwEntry*(VW_CALL*)(VwEntry* table, uint16_t version);
  using GetInfo = int32_t(VW_CALL*)(void* destination, uint16_t item);

  GetRtns getRtns = nullptr;
  GetInfo getInfo = nullptr;
  // Where the library was loaded from, for messages ("imfilter.dll" beside the program).
  std::string location;
  // One sentence naming the library's path when it could not be loaded or has no VwGetRtns;
  // empty when both functions are there.
  std::string fault;

  // The library, loaded on the first call and kept for the rest of the process.
  static const FilterLibrary& Get();
};

}  // namespace imfilter::host
