// SPDX-License-Identifier: Apache-2.0
// The record reader: archive records to paragraphs.
#pragma once

#include <cstdint>
#include <string_view>

#include "imfilter/filter.h"

namespace imfilter {

struct RecordOutcome {
  int16_t answer;     // routine 5's answer, or 0 for a record passed over without output
  bool archiveEnded;  // routine 5 (2, 0) was called
};

// The texts of the two name lines, measured once for the records of one VwStreamRead call:
// views of the FilterProc's id and partner fields, up to their NULs.
struct NameTexts {
  std::string_view local;
  std::string_view partner;
};

// The name texts of `proc`'s fields as they are now.
NameTexts MeasureNames(const FilterProc& proc);

// Reads one record from `stream` and emits its paragraph.
RecordOutcome ReadArchiveRecord(LocalStream& stream, FilterProc& proc, const NameTexts& names);

}  // namespace imfilter
