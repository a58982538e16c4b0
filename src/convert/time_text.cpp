// Timestamp text of message and event lines.
#include "convert/time_text.h"

#include <string_view>

#include "interface/output.h"

namespace imfilter {
namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kHoursPerHalfDay = 12;
constexpr std::size_t kDigitCapacity = 5;  // four characters and the NUL

void EmitAscii(const FilterProc& proc, std::string_view text) {
  for (char c : text) EmitCharacter(proc, static_cast<uint8_t>(c));
}

void EmitNumber(const FilterProc& proc, uint32_t value, std::size_t minimumWidth) {
  char digits[kDigitCapacity];
  const std::size_t length =
      FormatDigits(digits, static_cast<uint16_t>(value), kDigitCapacity, minimumWidth);
  EmitAscii(proc, {digits, length});
}

}  // namespace

std::size_t FormatDigits(char* buffer, uint16_t value, std::size_t capacity,
                         std::size_t minimumWidth) {
  if (capacity == 0) return 0;
  char digits[8];  // a positive 16-bit signed value has at most five digits
  std::size_t digitCount = 0;
  for (int remaining = static_cast<int16_t>(value); remaining > 0; remaining /= 10) {
    digits[digitCount++] = static_cast<char>('0' + remaining % 10);
  }
  const std::size_t limit = capacity - 1;
  std::size_t written = 0;
  for (std::size_t width = digitCount; width < minimumWidth && written < limit; ++width) {
    buffer[written++] = '0';
  }
  while (digitCount > 0 && written < limit) buffer[written++] = digits[--digitCount];
  buffer[written] = '\0';
  return written;
}

void WriteTimeText(uint32_t time, const FilterProc& proc) {
  const uint32_t seconds = time % kSecondsPerDay;
  const uint32_t hour = seconds / kSecondsPerHour;
  const uint32_t clockHour = hour % kHoursPerHalfDay == 0 ? kHoursPerHalfDay : hour % kHoursPerHalfDay;
  EmitAscii(proc, "(");
  EmitNumber(proc, clockHour, 1);
  EmitAscii(proc, ":");
  EmitNumber(proc, seconds % kSecondsPerHour / kSecondsPerMinute, 2);
  EmitAscii(proc, ":");
  EmitNumber(proc, seconds % kSecondsPerMinute, 2);
  EmitAscii(proc, hour < kHoursPerHalfDay ? " AM" : " PM");
  EmitAscii(proc, " GMT)");
}

}  // namespace imfilter
