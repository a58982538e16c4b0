// SPDX-License-Identifier: Apache-2.0
// The record reader: archive records to paragraphs.
#pragma once

#include <cstdint>

#include "imfilter/filter.h"

namespace imfilter {

struct RecordOutcome {
  int16_t answer;     // routine 5's answer, or 0 for a record passed over without output
  bool archiveEnded;  // routine 5 (2, 0) was called
};

// Reads one record from `stream` and emits its paragraph.
RecordOutcome ReadArchiveRecord(LocalStream& stream, FilterProc& proc);

}  // namespace imfilter
