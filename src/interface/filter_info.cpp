// SPDX-License-Identifier: Apache-2.0
// Filter information: fixed facts answered by item number, written into the host's buffer
// with exact byte counts (2 for 16-bit items, 4 for 32-bit items, 12 and 9 for the build date
// and time texts).
#include <cstring>

#include "imfilter/filter.h"

namespace imfilter {
namespace {

// The format this filter reads; the host knows it by its identifier only.
struct FormatDescriptor {
  uint16_t identifier;
  const char* displayName;
};
constexpr FormatDescriptor kFormat{IMFILTER_FORMAT_ID, "Yahoo! Instant Messenger"};

enum class InfoWidth { Bits16, Bits32, Text };

struct InfoItem {
  InfoWidth width;
  uint32_t value;
  const char* text;
  std::size_t textBytes;  // characters and the NUL
};

// __DATE__ is "Mmm dd yyyy" (11 characters, the day padded with a blank) and __TIME__ is
// "hh:mm:ss": exactly the build date and time texts hosts expect.
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
static_assert(sizeof(kBuildDate) == 12 && sizeof(kBuildTime) == 9);

constexpr uint16_t kFirstItem = IMFILTER_INFO_FIRST_ITEM;
constexpr InfoItem kItems[] = {
    {InfoWidth::Bits16, IMFILTER_SAVE_BLOCK_SIZE, nullptr, 0},    // 1: saved block size
    {InfoWidth::Bits16, IMFILTER_INFO_ITEM2_VALUE, nullptr, 0},   // 2
    {InfoWidth::Bits16, IMFILTER_INFO_ITEM3_VALUE, nullptr, 0},   // 3
    {InfoWidth::Bits16, IMFILTER_INFO_ITEM4_VALUE, nullptr, 0},   // 4
    {InfoWidth::Bits16, IMFILTER_INFO_ITEM5_VALUE, nullptr, 0},   // 5
    {InfoWidth::Bits16, IMFILTER_INFO_ITEM6_VALUE, nullptr, 0},   // 6
    {InfoWidth::Bits16, kFormat.identifier, nullptr, 0},          // 7: format identifier
    {InfoWidth::Text, 0, kBuildDate, sizeof(kBuildDate)},         // 8: build date
    {InfoWidth::Text, 0, kBuildTime, sizeof(kBuildTime)},         // 9: build time
    {InfoWidth::Bits16, 0, nullptr, 0},                           // 10
    {InfoWidth::Bits16, 0, nullptr, 0},                           // 11
    {InfoWidth::Bits32, IMFILTER_INFO_ITEM12_VALUE, nullptr, 0},  // 12: agreed value
    {InfoWidth::Bits32, 0, nullptr, 0},                           // 13
};
constexpr uint16_t kItemCount = sizeof(kItems) / sizeof(kItems[0]);
static_assert(kFirstItem + kItemCount - 1 == IMFILTER_INFO_LAST_ITEM);

void WriteLittleEndian(unsigned char* destination, uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    destination[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace
}  // namespace imfilter

extern "C" VW_EXPORT int32_t VW_CALL VwGetInfo(void* destination, uint16_t item) {
  namespace filter = imfilter;
  if (item < filter::kFirstItem || item - filter::kFirstItem >= filter::kItemCount) return 0;
  const filter::InfoItem& entry = filter::kItems[item - filter::kFirstItem];
  auto* out = static_cast<unsigned char*>(destination);
  switch (entry.width) {
    case filter::InfoWidth::Bits16:
      filter::WriteLittleEndian(out, entry.value, 2);
      break;
    case filter::InfoWidth::Bits32:
      filter::WriteLittleEndian(out, entry.value, 4);
      break;
    case filter::InfoWidth::Text:
      std::memcpy(out, entry.text, entry.textBytes);
      break;
  }
  return 1;
}
