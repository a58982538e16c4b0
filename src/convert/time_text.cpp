// SPDX-License-Identifier: Apache-2.0
// Timestamp text of message and event lines.
#include "convert/time_text.h"

#include <array>
#include <cstddef>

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

// Routine 1 with the two digits of `value`, 0 to 59. Inline: a call for each pair would cost
// as much as the pair's own two calls of routine 1 set up.
[[gnu::always_inline]] inline void EmitPair(const FilterProc& proc, uint32_t value) {
  EmitCharacter(proc, static_cast<uint8_t>(kDigitPairs[2 * value]));
  EmitCharacter(proc, static_cast<uint8_t>(kDigitPairs[2 * value + 1]));
}

}  // namespace

// Each character goes straight to routine 1 as it is worked out: a timestamp is written on
// every record, and a text put together first would cost a store and a load per character.
void WriteTimeText(uint32_t time, const FilterProc& proc) {
  const uint32_t seconds = time % kSecondsPerDay;
  const uint32_t hour = seconds / kSecondsPerHour;
  const uint32_t halfDayHour = hour % kHoursPerHalfDay;
  const uint32_t clockHour = halfDayHour == 0 ? kHoursPerHalfDay : halfDayHour;
  EmitCharacter(proc, '(');
  if (clockHour >= kLowestTwoDigitHour) {
    EmitPair(proc, clockHour);
  } else {
    EmitCharacter(proc, static_cast<uint16_t>('0' + clockHour));
  }
  EmitCharacter(proc, ':');
  EmitPair(proc, seconds % kSecondsPerHour / kSecondsPerMinute);
  EmitCharacter(proc, ':');
  EmitPair(proc, seconds % kSecondsPerMinute);
  EmitCharacter(proc, ' ');
  EmitCharacter(proc, hour < kHoursPerHalfDay ? 'A' : 'P');
  EmitCharacter(proc, 'M');
  EmitCharacter(proc, ' ');
  EmitCharacter(proc, 'G');
  EmitCharacter(proc, 'M');
  EmitCharacter(proc, 'T');
  EmitCharacter(proc, ')');
}

}  // namespace imfilter
