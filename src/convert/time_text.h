// The timestamp text of a record: its time of day on a 12-hour clock, "(1:05:09 PM GMT)".
#pragma once

#include <cstddef>
#include <cstdint>

#include "imfilter/filter.h"

namespace imfilter {

// Writes the decimal digits of `value` (taken as signed 16-bit; 0 and negative values have
// no digits of their own), padded with leading '0' to `minimumWidth`, into `buffer`. Writes
// at most `capacity` - 1 characters and a NUL; returns the number of characters.
std::size_t FormatDigits(char* buffer, uint16_t value, std::size_t capacity,
                         std::size_t minimumWidth);

// Emits the timestamp text of a record's `time` (seconds; only the time of day counts)
// through routine 1.
void WriteTimeText(uint32_t time, const FilterProc& proc);

}  // namespace imfilter
