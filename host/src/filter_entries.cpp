#include "imfilter/host/filter_entries.h"

#include <algorithm>
#include <array>

namespace imfilter::host {
namespace {

// Positions of the entry table as VwGetRtns lays it out.
enum EntryPosition : std::size_t {
  kStreamOpen = 0,
  kStreamSection = 1,
  kStreamRead = 2,
  kStreamTell = 3,
  kStreamSeek = 4,
  kGetData = 6,
  kSetData = 7,
  kLocalUp = 8,
  kLocalDown = 9,
  kAllocProc = 10,
  kFreeProc = 11,
  kSetUser = 12,
  kSetSoRtn = 13,
};

// Info items and the sizes of their answers.
constexpr uint16_t kInfoSaveBlockSize = 1;
constexpr uint16_t kInfoFormatId = 7;
constexpr uint16_t kInfoBuildDate = 8;
constexpr uint16_t kInfoBuildTime = 9;
constexpr uint16_t kInfoSignature = 12;
constexpr std::size_t kBuildDateBytes = 12;
constexpr std::size_t kBuildTimeBytes = 9;

template <typename Function>
Function EntryAt(const std::array<VwEntry, kEntryTableSize>& table, std::size_t position) {
  return reinterpret_cast<Function>(table[position]);
}

uint16_t InfoU16(uint16_t item) {
  uint8_t bytes[2] = {};
  if (VwGetInfo(bytes, item) != 1) return 0;
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t InfoU32(uint16_t item) {
  uint8_t bytes[4] = {};
  if (VwGetInfo(bytes, item) != 1) return 0;
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// A text item: its bytes up to the zero byte, never beyond the answer's size.
template <std::size_t Size>
std::string InfoText(uint16_t item) {
  char text[Size] = {};
  if (VwGetInfo(text, item) != 1) return {};
  return std::string(text, std::find(text, text + Size, '\0'));
}

}  // namespace

FilterEntries FilterEntries::Load() {
  std::array<VwEntry, kEntryTableSize> table{};
  VwGetRtns(table.data(), kHostInterfaceVersion);
  FilterEntries entries;
  entries.streamOpen = EntryAt<StreamOpen>(table, kStreamOpen);
  entries.streamSection = EntryAt<StreamOf>(table, kStreamSection);
  entries.streamRead = EntryAt<StreamOf>(table, kStreamRead);
  entries.streamTell = EntryAt<StreamOf>(table, kStreamTell);
  entries.streamSeek = EntryAt<StreamOf>(table, kStreamSeek);
  entries.getData = EntryAt<GetData>(table, kGetData);
  entries.setData = EntryAt<SetData>(table, kSetData);
  entries.localUp = EntryAt<LocalUp>(table, kLocalUp);
  entries.localDown = EntryAt<LocalDown>(table, kLocalDown);
  entries.allocProc = EntryAt<AllocProc>(table, kAllocProc);
  entries.freeProc = EntryAt<FreeProc>(table, kFreeProc);
  entries.setUser = EntryAt<SetUser>(table, kSetUser);
  entries.setSoRtn = EntryAt<SetSoRtn>(table, kSetSoRtn);
  return entries;
}

bool FilterEntries::Complete() const {
  return streamOpen && streamSection && streamRead && streamTell && streamSeek && getData &&
         setData && localUp && localDown && allocProc && freeProc && setUser && setSoRtn;
}

FilterFacts FilterFacts::Query() {
  FilterFacts facts;
  facts.saveBlockSize = InfoU16(kInfoSaveBlockSize);
  facts.formatId = InfoU16(kInfoFormatId);
  facts.buildDate = InfoText<kBuildDateBytes>(kInfoBuildDate);
  facts.buildTime = InfoText<kBuildTimeBytes>(kInfoBuildTime);
  facts.signature = InfoU32(kInfoSignature);
  return facts;
}

bool FilterFacts::Recognised() const {
  return formatId == IMFILTER_FORMAT_ID && signature == IMFILTER_INFO_ITEM12_VALUE &&
         saveBlockSize == IMFILTER_SAVE_BLOCK_SIZE;
}

}  // namespace imfilter::host
