// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/filter_entries.h"

#include <algorithm>
#include <array>
#include <concepts>

#include "imfilter/archive_format.hpp"
#include "imfilter/host/filter_library.h"

namespace imfilter::host {
namespace {

// Info items and the sizes of their answers.
constexpr uint16_t kInfoSaveBlockSize = IMFILTER_INFO_SAVE_BLOCK_SIZE;
constexpr uint16_t kInfoFormatId = IMFILTER_INFO_FORMAT_ID;
constexpr uint16_t kInfoBuildDate = IMFILTER_INFO_BUILD_DATE;
constexpr uint16_t kInfoBuildTime = IMFILTER_INFO_BUILD_TIME;
constexpr uint16_t kInfoSignature = IMFILTER_INFO_ITEM12;
// The answers are read into arrays of exactly these sizes, so a size below what the filter writes
// would let it write past the end of the array.
constexpr std::size_t kBuildDateBytes = 12;
constexpr std::size_t kBuildTimeBytes = 9;

// Every slot of the table has the same general function type, and the caller names the real one.
// Nothing checks that the type fits the position, and a call through a wrong type is undefined
// behaviour. An empty slot stays null through the cast, so Complete() can still see it.
template <typename Function>
Function EntryAt(const std::array<VwEntry, kEntryTableSize>& table, std::size_t position) {
  return reinterpret_cast<Function>(table[position]);
}

// VwGetInfo of the filter library; 0 (not answered) when the library could not be loaded.
int32_t GetInfo(void* destination, uint16_t item) {
  const FilterLibrary& library = FilterLibrary::Get();
  return library.getInfo != nullptr ? library.getInfo(destination, item) : 0;
}

// A number item, little-endian like every number the filter hands over; 0 when not answered.
template <std::unsigned_integral T>
T InfoNumber(uint16_t item) {
  std::array<uint8_t, sizeof(T)> bytes = {};
  // Only an answer of 1 counts; whatever else the library returns leaves the number at 0.
  if (GetInfo(bytes.data(), item) != 1) return 0;
  // The bytes 0x34 0x12 give 0x1234 whatever the byte order of the host's processor.
  return imfilter::LittleEndian<T>(bytes);
}

uint16_t InfoU16(uint16_t item) { return InfoNumber<uint16_t>(item); }
uint32_t InfoU32(uint16_t item) { return InfoNumber<uint32_t>(item); }

// A text item: its bytes up to the zero byte, never beyond the answer's size.
template <std::size_t Size>
std::string InfoText(uint16_t item) {
  char text[Size] = {};
  if (GetInfo(text, item) != 1) return {};
  // When no zero byte is found, std::find returns the end of the array, so an answer that fills
  // all of it is taken whole.
  return std::string(text, std::find(text, text + Size, '\0'));
}

}  // namespace

FilterEntries FilterEntries::Load() {
  // The table starts out null, so a slot the library leaves unfilled is seen as missing and not as
  // a stray address.
  std::array<VwEntry, kEntryTableSize> table{};
  const FilterLibrary& library = FilterLibrary::Get();
  if (library.getRtns == nullptr) return {};
  library.getRtns(table.data(), kHostInterfaceVersion);
  FilterEntries entries;
  entries.streamOpen = EntryAt<StreamOpen>(table, VW_ENTRY_STREAM_OPEN);
  entries.streamSection = EntryAt<StreamOf>(table, VW_ENTRY_STREAM_SECTION);
  entries.streamRead = EntryAt<StreamOf>(table, VW_ENTRY_STREAM_READ);
  entries.streamTell = EntryAt<StreamOf>(table, VW_ENTRY_STREAM_TELL);
  entries.streamSeek = EntryAt<StreamOf>(table, VW_ENTRY_STREAM_SEEK);
  entries.getData = EntryAt<GetData>(table, VW_ENTRY_GET_DATA);
  entries.setData = EntryAt<SetData>(table, VW_ENTRY_SET_DATA);
  entries.localUp = EntryAt<LocalUp>(table, VW_ENTRY_LOCAL_UP);
  entries.localDown = EntryAt<LocalDown>(table, VW_ENTRY_LOCAL_DOWN);
  entries.allocProc = EntryAt<AllocProc>(table, VW_ENTRY_ALLOC_PROC);
  entries.freeProc = EntryAt<FreeProc>(table, VW_ENTRY_FREE_PROC);
  entries.setUser = EntryAt<SetUser>(table, VW_ENTRY_SET_USER);
  entries.setSoRtn = EntryAt<SetSoRtn>(table, VW_ENTRY_SET_SO_RTN);
  return entries;
}

// One missing entry is enough for false. FilterHost::Convert asks this before it calls any entry,
// which is why the calls there have no null tests of their own.
bool FilterEntries::Complete() const {
  return streamOpen && streamSection && streamRead && streamTell && streamSeek && getData &&
         setData && localUp && localDown && allocProc && freeProc && setUser && setSoRtn;
}

// An item that is not answered gives 0 or an empty text and no error; Recognised() is where the
// values are judged.
FilterFacts FilterFacts::Query() {
  FilterFacts facts;
  facts.saveBlockSize = InfoU16(kInfoSaveBlockSize);
  facts.formatId = InfoU16(kInfoFormatId);
  facts.buildDate = InfoText<kBuildDateBytes>(kInfoBuildDate);
  facts.buildTime = InfoText<kBuildTimeBytes>(kInfoBuildTime);
  facts.signature = InfoU32(kInfoSignature);
  return facts;
}

// The build date and time take no part, so another build with the same three values is accepted.
bool FilterFacts::Recognised() const {
  return formatId == IMFILTER_FORMAT_ID && signature == IMFILTER_INFO_ITEM12_VALUE &&
         saveBlockSize == IMFILTER_SAVE_BLOCK_SIZE;
}

}  // namespace imfilter::host
