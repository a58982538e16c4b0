// SPDX-License-Identifier: Apache-2.0
#include "base/utc_time.h"

#include <chrono>
#include <cstdio>
#include <string_view>

namespace imarchive {

namespace {

// "YYYY-MM-DDTHH:MM:SSZ": each field by where it ends in the text and its number of digits.
struct Field {
  std::size_t end;
  int digits;
};
constexpr std::string_view kIsoLayout = "0000-00-00T00:00:00Z";
constexpr Field kYear{4, 4}, kMonth{7, 2}, kDay{10, 2}, kHour{13, 2}, kMinute{16, 2},
    kSecond{19, 2};

// Writes `value` (below 10^digits) into its field of `text`.
void Put(std::string& text, Field field, unsigned value) {
  constexpr unsigned kBase = 10;
  char* end = text.data() + field.end;
  for (int i = 0; i < field.digits; ++i, value /= kBase) {
    *--end = static_cast<char>('0' + value % kBase);
  }
}

}  // namespace

// Every timeline row and search hit has one of these, so it is put together digit by digit
// rather than through printf's format parsing (an eighth of a timeline's rows).
std::string IsoUtcTime(uint32_t secondsSince1970) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{secondsSince1970}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{moment - day};
  // The years lie between 1970 and 2106: always four digits.
  std::string text(kIsoLayout);
  Put(text, kYear, static_cast<unsigned>(int{date.year()}));
  Put(text, kMonth, unsigned{date.month()});
  Put(text, kDay, unsigned{date.day()});
  Put(text, kHour, static_cast<unsigned>(clock.hours().count()));
  Put(text, kMinute, static_cast<unsigned>(clock.minutes().count()));
  Put(text, kSecond, static_cast<unsigned>(clock.seconds().count()));
  return text;
}

std::string ReadableUtcTime(uint32_t secondsSince1970) {
  std::string text = IsoUtcTime(secondsSince1970);
  text[text.find('T')] = ' ';
  text.back() = ' ';
  return text + "UTC";
}

std::string IsoDate(int32_t daysSince1970) {
  using namespace std::chrono;
  const year_month_day date{sys_days{days{daysSince1970}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int{date.year()}, unsigned{date.month()},
                unsigned{date.day()});
  return text;
}

std::string NowIsoUtc() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return IsoUtcTime(static_cast<uint32_t>(now.time_since_epoch().count()));
}

}  // namespace imarchive
