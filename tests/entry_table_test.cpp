// SPDX-License-Identifier: Apache-2.0
// The entry table by interface version, the filter information items, and the shared no-op
// behind five exported names.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "filter_session.h"

namespace imfilter::testing {
namespace {

template <typename Function>
VwEntry AsEntry(Function* function) {
  return reinterpret_cast<VwEntry>(function);
}

// Read back through a volatile, so the compiler cannot decide from the declarations alone
// that differently named functions have different addresses.
uintptr_t AddressOf(VwEntry entry) {
  volatile uintptr_t address = reinterpret_cast<uintptr_t>(entry);
  return address;
}

const VwEntry kSentinel = reinterpret_cast<VwEntry>(static_cast<uintptr_t>(0x5E57));
constexpr int kHostTableSize = 40;  // more than any version is given

// What each position of a table written by the newest versions holds.
std::array<VwEntry, IMFILTER_ENTRY_TABLE_MAX> FullTable() {
  std::array<VwEntry, IMFILTER_ENTRY_TABLE_MAX> table{};  // null where nothing else is said
  const VwEntry leading[] = {
      AsEntry(&VwStreamOpen), AsEntry(&VwStreamSection), AsEntry(&VwStreamRead),
      AsEntry(&VwStreamTell), AsEntry(&VwStreamSeek),    AsEntry(&VwGetInfo),
      AsEntry(&VwGetData),    AsEntry(&VwSetData),       AsEntry(&VwLocalUp),
      AsEntry(&VwLocalDown),  AsEntry(&VwAllocProc),     AsEntry(&VwFreeProc),
      AsEntry(&VwSetUser),    AsEntry(&VwSetSoRtn),
  };
  for (std::size_t i = 0; i < std::size(leading); ++i) table[i] = leading[i];
  table[14] = table[17] = table[18] = &VwDoSpecial;
  return table;
}

struct VersionCase {
  uint16_t version;
  int lastWritten;
};

constexpr VersionCase kVersions[] = {
    {0, 17},  {14, 17}, {18, 17}, {19, 18}, {21, 18},
    {22, 21}, {28, 21}, {29, 32}, {30, 32}, {0xFFFF, 32},
};

TEST(EntryTable, VersionDecidesWhichPositionsAreWritten) {
  const auto full = FullTable();
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.version);
    std::array<VwEntry, kHostTableSize> table;
    table.fill(kSentinel);
    EXPECT_EQ(VwGetRtns(table.data(), c.version), table.data());
    for (int position = 0; position < kHostTableSize; ++position) {
      const VwEntry expected = position <= c.lastWritten ? full[position] : kSentinel;
      EXPECT_EQ(AddressOf(table[position]), AddressOf(expected)) << "position " << position;
    }
  }
}

TEST(EntryTable, NoOpPositionsAndNamesShareOneAddress) {
  std::array<VwEntry, kHostTableSize> table;
  table.fill(kSentinel);
  VwGetRtns(table.data(), IMFILTER_VERSION_ALL_POSITIONS);
  const uintptr_t noOp = AddressOf(&VwDoSpecial);
  EXPECT_NE(noOp, 0u);
  for (VwEntry entry :
       {table[14], table[17], table[18], AsEntry(&VwStreamClose), AsEntry(&VwStreamReadRecord),
        AsEntry(&VwGetSectionDataFunc), AsEntry(&VwSetSectionDataFunc)}) {
    EXPECT_EQ(AddressOf(entry), noOp);
  }
  EXPECT_EQ(table[15], nullptr);
  EXPECT_EQ(table[16], nullptr);
}

std::vector<uint8_t> ProcBytes(const FilterProc& proc) {
  const auto* first = reinterpret_cast<const uint8_t*>(&proc);
  return {first, first + sizeof(FilterProc)};
}

TEST(EntryTable, NoOpCallsChangeNothing) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "one").Message(3700, 6, 1, "two");
  FilterSession reference(archive);
  reference.ReadOnce();
  const std::string second = reference.ReadOnce();

  FilterSession session(archive);
  session.ReadOnce();
  const uint32_t position = session.Tell();
  const std::vector<uint8_t> before = ProcBytes(*session.proc);
  const FileCalls callsBefore = session.file.calls;

  // Hosts call these names with argument lists of their own; the no-op ignores them all.
  using WithDocument = void(VW_CALL*)(LocalStream*, FilterProc*);
  using WithValues = void(VW_CALL*)(uint32_t, uint32_t, uint32_t, uint32_t, FilterProc*);
  for (VwEntry entry :
       {AsEntry(&VwDoSpecial), AsEntry(&VwStreamClose), AsEntry(&VwStreamReadRecord),
        AsEntry(&VwGetSectionDataFunc), AsEntry(&VwSetSectionDataFunc)}) {
    entry();
    reinterpret_cast<WithDocument>(entry)(session.stream, session.proc);
    reinterpret_cast<WithValues>(entry)(1, 2, 3, 4, session.proc);
  }
  EXPECT_EQ(ProcBytes(*session.proc), before);
  EXPECT_EQ(session.file.calls.reads, callsBefore.reads);
  EXPECT_EQ(session.file.calls.seeks, callsBefore.seeks);
  EXPECT_EQ(session.file.calls.tells, callsBefore.tells);
  EXPECT_EQ(session.file.calls.infos, callsBefore.infos);
  EXPECT_TRUE(session.host.calls.empty());
  EXPECT_EQ(session.Tell(), position);
  EXPECT_EQ(session.ReadOnce(), second);
}

// The item number is 16-bit by type: a host's wider value arrives as its low 16 bits.
static_assert(std::is_same_v<decltype(&VwGetInfo), int32_t(VW_CALL*)(void*, uint16_t)>);

constexpr uint8_t kUnwritten = 0xA5;
constexpr std::size_t kInfoBuffer = 32;

// The bytes VwGetInfo wrote into a sentinel-filled buffer, up to the last one it changed,
// and its result.
struct InfoAnswer {
  int32_t result;
  std::vector<uint8_t> buffer;
};

InfoAnswer AskInfo(uint16_t item) {
  InfoAnswer answer{0, std::vector<uint8_t>(kInfoBuffer, kUnwritten)};
  answer.result = VwGetInfo(answer.buffer.data(), item);
  return answer;
}

std::vector<uint8_t> LittleEndian(uint32_t value, std::size_t bytes) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// `written` followed by untouched sentinel bytes.
std::vector<uint8_t> Written(std::vector<uint8_t> written) {
  written.resize(kInfoBuffer, kUnwritten);
  return written;
}

struct InfoCase {
  uint16_t item;
  uint32_t value;
  std::size_t bytes;
};

constexpr InfoCase kNumericItems[] = {
    {1, IMFILTER_SAVE_BLOCK_SIZE, 2},
    {2, IMFILTER_INFO_ITEM2_VALUE, 2},
    {3, IMFILTER_INFO_ITEM3_VALUE, 2},
    {4, IMFILTER_INFO_ITEM4_VALUE, 2},
    {5, IMFILTER_INFO_ITEM5_VALUE, 2},
    {6, IMFILTER_INFO_ITEM6_VALUE, 2},
    {7, IMFILTER_FORMAT_ID, 2},
    {10, 0, 2},
    {11, 0, 2},
    {12, IMFILTER_INFO_ITEM12_VALUE, 4},
    {13, 0, 4},
};

TEST(FilterInfo, NumericItemsWriteTheirExactWidth) {
  for (const InfoCase& c : kNumericItems) {
    SCOPED_TRACE(c.item);
    const InfoAnswer answer = AskInfo(c.item);
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.buffer, Written(LittleEndian(c.value, c.bytes)));
  }
}

// Hosts were written against these values; the header must not drift from them.
static_assert(IMFILTER_INFO_ITEM2_VALUE == 4396 && IMFILTER_INFO_ITEM3_VALUE == 186 &&
              IMFILTER_INFO_ITEM4_VALUE == 400 && IMFILTER_INFO_ITEM5_VALUE == 440 &&
              IMFILTER_INFO_ITEM6_VALUE == 1 && IMFILTER_FORMAT_ID == 1306);

TEST(FilterInfo, UnknownItemsAnswerZeroAndWriteNothing) {
  for (int item : {0, 14, 15, 255, 256, 0x8000, 0xFFFF}) {
    SCOPED_TRACE(item);
    const InfoAnswer answer = AskInfo(static_cast<uint16_t>(item));
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.buffer, Written({}));
  }
}

TEST(FilterInfo, Item12IsTheSameOnEveryCall) {
  const InfoAnswer first = AskInfo(12);
  const InfoAnswer second = AskInfo(12);
  EXPECT_EQ(first.buffer, second.buffer);
  uint32_t value = 0;
  std::memcpy(&value, first.buffer.data(), sizeof value);
  EXPECT_EQ(value, IMFILTER_INFO_ITEM12_VALUE);
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDigitOrBlank(char c) { return c == ' ' || IsDigit(c); }
int TwoDigits(std::string_view text) {
  return (text[0] == ' ' ? 0 : text[0] - '0') * 10 + text[1] - '0';
}

// The text a text item wrote, checked to be exactly `characters` single-byte characters and
// a zero byte, with nothing written after them.
std::string AskText(uint16_t item, std::size_t characters) {
  const InfoAnswer answer = AskInfo(item);
  EXPECT_EQ(answer.result, 1);
  const std::string text(reinterpret_cast<const char*>(answer.buffer.data()), characters);
  std::vector<uint8_t> expected(text.begin(), text.end());
  expected.push_back(0);
  EXPECT_EQ(answer.buffer, Written(expected));
  return text;
}

TEST(FilterInfo, BuildDateIsElevenCharactersAndAZero) {
  const std::string date = AskText(8, 11);  // "Mmm dd yyyy", the day padded with a blank
  constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::size_t month = kMonths.find(date.substr(0, 3));
  EXPECT_TRUE(month != std::string_view::npos && month % 3 == 0) << date;
  EXPECT_EQ(date[3], ' ') << date;
  EXPECT_TRUE(IsDigitOrBlank(date[4]) && IsDigit(date[5])) << date;
  EXPECT_GE(TwoDigits(date.substr(4, 2)), 1) << date;
  EXPECT_LE(TwoDigits(date.substr(4, 2)), 31) << date;
  EXPECT_EQ(date[6], ' ') << date;
  for (int i = 7; i < 11; ++i) EXPECT_TRUE(IsDigit(date[i])) << date;
}

TEST(FilterInfo, BuildTimeIsEightCharactersAndAZero) {
  const std::string time = AskText(9, 8);  // "hh:mm:ss"
  for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(IsDigit(time[i])) << time;
  EXPECT_EQ(time[2], ':') << time;
  EXPECT_EQ(time[5], ':') << time;
  EXPECT_LE(TwoDigits(time.substr(0, 2)), 23) << time;
  EXPECT_LE(TwoDigits(time.substr(3, 2)), 59) << time;
  EXPECT_LE(TwoDigits(time.substr(6, 2)), 59) << time;
}

}  // namespace
}  // namespace imfilter::testing
