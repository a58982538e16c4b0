// SPDX-License-Identifier: Apache-2.0
// The filters that timeline, batch, search and report share: by partner (or room), sender,
// archive folder and time. Dates are read in the display zone when the command has one
// (--tz), otherwise in UTC; --until with a date alone takes the whole of that day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/time_zone.h"

namespace imarchive {

// What the command line gave.
struct FilterOptions {
  std::string partner;
  std::string sender;
  std::string folder;
  std::string since;
  std::string until;
};

// The filters in force: an empty text or a missing time filters nothing.
struct EntryFilter {
  std::string partner;
  std::string sender;
  std::string folder;
  std::optional<int64_t> since;  // seconds since 1970-01-01 UTC, inclusive
  std::optional<int64_t> until;  // likewise

  bool Empty() const;
  bool MatchesArchive(const std::string& partner, const std::string& folder) const;
  bool MatchesEntry(const std::string& sender, int64_t time) const;
  // True when the UTC day `day` (days since 1970-01-01) overlaps the time filters.
  bool MatchesDay(int64_t day) const;
  // One line naming the filters, for a report's cover: "partner bob, since 2007-03-16".
  std::string Description() const;
};

// The filters of `options`; a failure of one sentence when a date is not a date. `zone` is
// the zone the dates are read in, or null for UTC.
Expected<EntryFilter> FilterOf(const FilterOptions& options, const DisplayZone* zone);

// YYYYMMDD written YYYY-MM-DD (not checked as a date), or nothing for other text.
std::optional<std::string> DashedDate(std::string_view text);

// Days since 1970-01-01 of a file name that starts with a valid YYYYMMDD date.
std::optional<int64_t> FileDayOf(const std::string& fileName);
// The same date as YYYY-MM-DD, or empty.
std::string FileDateText(const std::string& fileName);

// The zone of --tz, or nothing when it was not given; a failure for a name the database does
// not know.
Expected<std::optional<DisplayZone>> ZoneOf(const std::string& zoneName);

// The filter of `options` and the zone of --tz `zoneName` (in `zone`, nothing when not given),
// as every command that takes both reads them; a failure when either is bad usage.
Expected<EntryFilter> FilterAndZoneOf(const FilterOptions& options, const std::string& zoneName,
                                      std::optional<DisplayZone>& zone);

}  // namespace imarchive
