// SPDX-License-Identifier: Apache-2.0
// Archive times as timeline tools read them. A record's `time` is a count of seconds since
// 1970-01-01 00:00:00 UTC; the document shows only its time of day.
#pragma once

#include <cstdint>
#include <string>

namespace imarchive {

// ISO 8601 in UTC, to the second: "2007-03-15T13:05:09Z". Exact for every 32-bit value, the
// last ones in 2106.
std::string IsoUtcTime(uint32_t secondsSince1970);

// The same for a reader: "2007-03-15 13:05:09 UTC".
std::string ReadableUtcTime(uint32_t secondsSince1970);

// The present moment in the same form, as a case and a report record when they were made.
std::string NowIsoUtc();

// The date of a day counted from 1970-01-01: "2007-03-15".
std::string IsoDate(int32_t daysSince1970);

inline constexpr uint32_t kSecondsPerDay = 24 * 60 * 60;

// The UTC day, counted from 1970-01-01, of a moment.
inline int64_t UtcDayOf(uint32_t secondsSince1970) { return secondsSince1970 / kSecondsPerDay; }

}  // namespace imarchive
