/*
 * Formats times and dates counted from 1970-01-01 as UTC text through the chrono calendar, without
 * the machine's time zone or locale.
 */
#include "utc_time.h"

#include <chrono>
#include <cstdio>

namespace imarchive {

// Splits the seconds into whole days and a rest: 86461 is day 1 and 61 seconds, giving
// 1970-01-02T00:01:01Z.
std::string IsoUtcTime(uint32_t secondsSince1970) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{secondsSince1970}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{moment - day};
  // The years lie between 1970 and 2106: always four digits.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()},
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// Relies on the one 'T' and the final 'Z' of IsoUtcTime: 86461 becomes "1970-01-02 00:01:01 UTC".
std::string ReadableUtcTime(uint32_t secondsSince1970) {
  std::string text = IsoUtcTime(secondsSince1970);
  text[text.find('T')] = ' ';
  text.back() = ' ';
  return text + "UTC";
}

// The count is signed, so -1 gives 1969-12-31.
std::string IsoDate(int32_t daysSince1970) {
  using namespace std::chrono;
  const year_month_day date{sys_days{days{daysSince1970}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int{date.year()}, unsigned{date.month()},
                unsigned{date.day()});
  return text;
}

}  // namespace imarchive
