// SPDX-License-Identifier: Apache-2.0
// The timestamp text of a record: its time of day on a 12-hour clock, "(1:05:09 PM GMT)".
#pragma once

#include <cstdint>

#include "imfilter/filter.h"

namespace imfilter {

// Emits the timestamp text of a record's `time` (seconds; only the time of day counts)
// through routine 1.
void WriteTimeText(uint32_t time, const FilterProc& proc);

}  // namespace imfilter
