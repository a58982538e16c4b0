// SPDX-License-Identifier: Apache-2.0
// The time zone in which a case's times are shown. Records keep UTC; an examiner reads them in
// the zone of the case. The rules come from the system's tz database (/usr/share/zoneinfo,
// Debian's tzdata) through the date library, so a daylight-saving change falls where the
// database says it does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.h"

namespace date {
class time_zone;
}

namespace imarchive {

inline constexpr const char* kLocalZoneName = "local";

class DisplayZone {
 public:
  // The zone named `name`: an IANA name such as "Europe/Berlin", or "local" for this system's
  // own zone (the TZ variable when it names one, otherwise /etc/localtime). A failure, of one
  // sentence, for a name the database does not know. Where the database is missing or broken,
  // "UTC" and "Etc/UTC" are still given (as UTC) and every other name is refused with the
  // sentence naming the fault.
  static Expected<DisplayZone> Named(const std::string& name);

  // The IANA name of the zone.
  std::string Name() const;

  // ISO 8601 local time with its offset from UTC: "2007-03-25T03:30:00+02:00".
  std::string LocalText(uint32_t secondsSince1970) const;
  // The local day of that moment, counted from 1970-01-01 (the date LocalText gives).
  int64_t LocalDayOf(uint32_t secondsSince1970) const;
  // The abbreviation in force at that moment, for example "CEST".
  std::string Abbreviation(uint32_t secondsSince1970) const;

  // The UTC second of the local date and time `localSeconds` (seconds since 1970-01-01 as a
  // wall clock reading). A reading skipped by a change takes the offset from before it; a
  // reading that happens twice takes the first.
  int64_t UtcOf(int64_t localSeconds) const;

 private:
  explicit DisplayZone(const date::time_zone* zone) : zone_(zone) {}
  const date::time_zone* zone_;  // nullptr: UTC without the database
};

}  // namespace imarchive
