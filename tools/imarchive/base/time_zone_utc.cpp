// SPDX-License-Identifier: Apache-2.0
// The display zone of a build without a time-zone database (the Windows build without the
// date library's tz part): UTC only. Any other name says plainly that this build cannot show
// it, rather than guess an offset.
#include <cstdio>

#include "base/time_zone.h"
#include "base/utc_time.h"

namespace imarchive {
namespace {

constexpr const char* kUtcName = "UTC";
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;

}  // namespace

Expected<DisplayZone> DisplayZone::Named(const std::string& name) {
  if (name == kUtcName || name == "Etc/UTC") return DisplayZone(nullptr);
  return Failure(
      "this build of imarchive has no time-zone database, so --tz takes only UTC (not \"" + name +
      "\")");
}

std::string DisplayZone::Name() const { return kUtcName; }

std::string DisplayZone::LocalText(uint32_t secondsSince1970) const {
  const int64_t seconds = secondsSince1970;
  const int64_t ofDay = seconds % kSecondsPerDay;
  char clock[16];
  std::snprintf(clock, sizeof clock, "T%02d:%02d:%02d+00:00",
                static_cast<int>(ofDay / kSecondsPerHour),
                static_cast<int>(ofDay % kSecondsPerHour / kSecondsPerMinute),
                static_cast<int>(ofDay % kSecondsPerMinute));
  return IsoDate(static_cast<int32_t>(UtcDayOf(secondsSince1970))) + clock;
}

int64_t DisplayZone::LocalDayOf(uint32_t secondsSince1970) const {
  return UtcDayOf(secondsSince1970);
}

std::string DisplayZone::Abbreviation(uint32_t) const { return kUtcName; }

int64_t DisplayZone::UtcOf(int64_t localSeconds) const { return localSeconds; }

}  // namespace imarchive
