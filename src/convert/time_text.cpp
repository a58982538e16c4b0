// SPDX-License-Identifier: Apache-2.0
// Timestamp text of message and event lines.
#include "convert/time_text.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "interface/output.h"

namespace imfilter {
namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kHoursPerHalfDay = 12;
constexpr uint32_t kLowestTwoDigitHour = 10;

// The two decimal digits of every value from 0 to 59 (minutes and seconds), one pair after
// another: a timestamp is written on every record, so its digits come from this table rather
// than from divisions.
constexpr std::size_t kPairedValues = 60;
constexpr std::array<char, 2 * kPairedValues> kDigitPairs = [] {
  std::array<char, 2 * kPairedValues> pairs{};
  for (std::size_t value = 0; value < kPairedValues; ++value) {
    pairs[2 * value] = static_cast<char>('0' + value / 10);
    pairs[2 * value + 1] = static_cast<char>('0' + value % 10);
  }
  return pairs;
}();

constexpr std::string_view kMorning = " AM GMT)";
constexpr std::string_view kAfternoon = " PM GMT)";
// "(12:59:59" and the closing text.
constexpr std::size_t kLongestTimeText = 9 + kMorning.size();

char* PutPair(char* out, uint32_t value) {
  *out++ = kDigitPairs[2 * value];
  *out++ = kDigitPairs[2 * value + 1];
  return out;
}

}  // namespace

void WriteTimeText(uint32_t time, const FilterProc& proc) {
  const uint32_t seconds = time % kSecondsPerDay;
  const uint32_t hour = seconds / kSecondsPerHour;
  const uint32_t halfDayHour = hour % kHoursPerHalfDay;
  const uint32_t clockHour = halfDayHour == 0 ? kHoursPerHalfDay : halfDayHour;
  // The whole text is put together first, then handed to routine 1 one character at a time.
  std::array<char, kLongestTimeText> text{};
  char* out = text.data();
  *out++ = '(';
  if (clockHour >= kLowestTwoDigitHour) {
    out = PutPair(out, clockHour);
  } else {
    *out++ = static_cast<char>('0' + clockHour);
  }
  *out++ = ':';
  out = PutPair(out, seconds % kSecondsPerHour / kSecondsPerMinute);
  *out++ = ':';
  out = PutPair(out, seconds % kSecondsPerMinute);
  const std::string_view closing = hour < kHoursPerHalfDay ? kMorning : kAfternoon;
  for (const char c : closing) *out++ = c;
  for (const char* next = text.data(); next != out; ++next) {
    EmitCharacter(proc, static_cast<uint8_t>(*next));
  }
}

}  // namespace imfilter
