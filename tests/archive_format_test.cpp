// SPDX-License-Identifier: Apache-2.0
// The archive format's header on its own: the little-endian cursor, the record header, the
// defined kinds, the file-name rule and the scrambling of message text. The filter's use of
// these is tested through its entry points elsewhere; here each definition meets known values.
#include "imfilter/archive_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imfilter {
namespace {

// Nine bytes whose high bits are set in places, so that a byte widened with its sign, or
// shifted before it is widened, shows in the value.
constexpr std::array<uint8_t, 9> kBytes = {0x81, 0xFF, 0x7F, 0x80, 0x01, 0xFE, 0x00, 0xC3, 0x5A};

// The value of `width` bytes of kBytes from `at`, the first the lowest, written out by hand.
struct ReadCase {
  std::size_t width;
  std::size_t at;
  uint64_t value;
};
constexpr ReadCase kKnownValues[] = {
    {1, 0, 0x81},
    {1, 8, 0x5A},
    {2, 0, 0xFF81},
    {2, 2, 0x807F},
    {2, 7, 0x5AC3},
    {4, 0, 0x807FFF81},
    {4, 1, 0x01807FFF},
    {4, 5, 0x5AC300FE},
    {8, 0, 0xC300FE01807FFF81},
    {8, 1, 0x5AC300FE01807FFF},
};

std::optional<uint64_t> ReadOfWidth(ByteCursor& cursor, std::size_t width) {
  switch (width) {
    case 1:
      return cursor.U8();
    case 2:
      return cursor.U16();
    case 4:
      return cursor.U32();
    default:
      return cursor.U64();
  }
}

TEST(ByteCursor, ReadsKnownLittleEndianValuesOfEveryWidth) {
  for (const ReadCase& row : kKnownValues) {
    SCOPED_TRACE(testing::Message() << row.width << " bytes at " << row.at);
    ByteCursor cursor(kBytes);
    ASSERT_TRUE(cursor.Skip(row.at));
    EXPECT_EQ(ReadOfWidth(cursor, row.width), row.value);
    EXPECT_EQ(cursor.offset(), row.at + row.width);
    EXPECT_EQ(cursor.left(), kBytes.size() - row.at - row.width);
    EXPECT_FALSE(cursor.failed());
  }
}

// Every width from every offset of every prefix of kBytes: a read succeeds exactly when its
// bytes are all there, and one that does not leaves the offset where it was.
TEST(ByteCursor, ReadsAtTheEndAndFailsPastItWithoutMoving) {
  for (std::size_t size = 0; size <= kBytes.size(); ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (const std::size_t width : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << width << " bytes at " << at << " of " << size);
        ByteCursor cursor(std::span<const uint8_t>(kBytes).first(size));
        ASSERT_TRUE(cursor.Skip(at));
        const std::optional<uint64_t> value = ReadOfWidth(cursor, width);
        if (at + width <= size) {
          ASSERT_TRUE(value.has_value());
          uint64_t expected = 0;
          for (std::size_t i = width; i-- > 0;) expected = expected << 8 | kBytes[at + i];
          EXPECT_EQ(*value, expected);
          EXPECT_EQ(cursor.offset(), at + width);
          EXPECT_FALSE(cursor.failed());
        } else {
          EXPECT_FALSE(value.has_value());
          EXPECT_EQ(cursor.offset(), at);
          EXPECT_EQ(cursor.left(), size - at);
          EXPECT_TRUE(cursor.failed());
        }
      }
    }
  }
}

TEST(ByteCursor, StaysFailedOnceAReadHasFailed) {
  ByteCursor cursor(std::span<const uint8_t>(kBytes).first(5));
  EXPECT_EQ(cursor.U32(), 0x807FFF81u);
  EXPECT_FALSE(cursor.U16().has_value());  // one byte left
  // That byte is there, but the cursor has failed: the caller looks once, at the end.
  EXPECT_FALSE(cursor.U8().has_value());
  EXPECT_FALSE(cursor.Skip(0));
  EXPECT_EQ(cursor.offset(), 4u);
  EXPECT_TRUE(cursor.failed());
}

TEST(ByteCursor, TakesAndSkipsBytesOnlyWhenTheyAreThere) {
  ByteCursor cursor(kBytes);
  const std::optional<std::span<const uint8_t>> taken = cursor.Bytes(3);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->data(), kBytes.data());
  EXPECT_EQ(taken->size(), 3u);
  EXPECT_TRUE(cursor.Skip(6));
  EXPECT_EQ(cursor.left(), 0u);
  EXPECT_TRUE(cursor.Bytes(0).has_value());  // nothing asked, nothing missing
  EXPECT_FALSE(cursor.Skip(1));
  EXPECT_EQ(cursor.offset(), kBytes.size());

  // A count that would wrap an addition of the offset is refused, not wrapped.
  ByteCursor far(kBytes);
  ASSERT_TRUE(far.Skip(4));
  EXPECT_FALSE(far.Bytes(SIZE_MAX).has_value());
  EXPECT_FALSE(far.Skip(SIZE_MAX - 2));
  EXPECT_EQ(far.offset(), 4u);

  ByteCursor empty(std::span<const uint8_t>{});
  EXPECT_FALSE(empty.U8().has_value());
  EXPECT_EQ(empty.offset(), 0u);
}

TEST(ArchiveRecordHeader, TakesTheFourFieldsLittleEndian) {
  constexpr std::array<uint8_t, 17> kHeader = {0x40, 0xE2, 0xF8, 0x45,  // time
                                               0x1D, 0x00, 0x00, 0x00,  // kind 29
                                               0x01, 0x00, 0x00, 0x00,  // direction 1
                                               0xFF, 0xFF, 0xFF, 0xFF,  // length
                                               0x99};
  constexpr ArchiveRecord record = ParseRecordHeader(std::span(kHeader).first<16>());
  static_assert(record.time == 0x45F8E240 && record.kind == kKindConferenceMessage);
  EXPECT_EQ(record.direction, kDirectionIncoming);
  EXPECT_EQ(record.length, 0xFFFFFFFFu);

  ByteCursor cursor(kHeader);
  const std::optional<ArchiveRecord> read = ReadRecordHeader(cursor);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->time, record.time);
  EXPECT_EQ(cursor.offset(), kRecordHeaderBytes);
  // The one byte left is no header.
  EXPECT_FALSE(ReadRecordHeader(cursor).has_value());
  EXPECT_EQ(cursor.offset(), kRecordHeaderBytes);

  ByteCursor cut(std::span<const uint8_t>(kHeader).first(15));
  EXPECT_FALSE(ReadRecordHeader(cut).has_value());
  EXPECT_EQ(cut.offset(), 0u);
}

TEST(ArchiveRecordKinds, AreExactlyTheSixTheFormatTellsApart) {
  for (uint32_t kind = 0; kind < 64; ++kind) {
    const bool defined =
        kind == 0 || kind == 6 || kind == 25 || kind == 26 || kind == 27 || kind == 29;
    EXPECT_EQ(IsDefinedKind(kind), defined) << kind;
  }
  EXPECT_FALSE(IsDefinedKind(0x100 | kKindMessage));
  EXPECT_FALSE(IsDefinedKind(0xFFFFFFFF));
}

// ---- The file name ----

struct NameCase {
  std::string path;
  bool split;  // false: too short to take apart
  bool dashed;
  std::string userId;
  std::optional<std::string> date;
  std::string partner;
};

std::vector<NameCase> NameCases() {
  const std::string kForty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  return {
      {"Archive/Messages/bob/20070315-alice.dat", true, true, "alice", "20070315", "bob"},
      {"C:\\p\\Archive\\Messages\\bob\\20070315-alice.dat", true, true, "alice", "20070315", "bob"},
      {"20070315-alice.dat", true, true, "alice", "20070315", ""},
      // The ending is any four characters, in any case.
      {"bob/20070315-alice.DAT", true, true, "alice", "20070315", "bob"},
      {"bob/20070315-alice.xyz", true, true, "alice", "20070315", "bob"},
      // Thirteen characters hold the '-' and the date with an empty id; twelve are too few.
      {"20070315-.dat", true, true, "", "20070315", ""},
      {"2007031-.dat", false, false, "", std::nullopt, ""},
      {"x.dat", false, false, "", std::nullopt, ""},
      {"", false, false, "", std::nullopt, ""},
      // The id runs from the last '-': the date is whatever eight characters stand before it.
      {"20240315-a-b.dat", true, true, "b", "240315-a", ""},
      // Too little before the '-' for a date.
      {"2007031-alice.dat", true, true, "alice", std::nullopt, ""},
      {"-abcdefghijk.dat", true, true, "abcdefghijk", std::nullopt, ""},
      // No '-' in the file name: the scan stops at the separator, and no id counts.
      {"bob/notes-x/alice.dat", true, false, "", std::nullopt, ""},
      {"abcdefghi.dat", true, false, "", std::nullopt, ""},
      // Without a date the partner is still looked for before where the scan stopped.
      {"C:\\buddy\\\\notes.dat", true, false, "", std::nullopt, "buddy"},
      // Two separators before the date: the partner's folder between them is empty.
      {"bob//20070315-alice.dat", true, true, "alice", "20070315", ""},
      // Names are given whole: the filter cuts them to its fields.
      {"x/" + kForty + "/20070315-" + kForty + ".dat", true, true, kForty, "20070315", kForty},
      // A date that is no date is still the date's characters.
      {"bob/2007x315-alice.dat", true, true, "alice", "2007x315", "bob"},
  };
}

TEST(ArchiveFileName, TakesIdDateAndPartnerApart) {
  for (const NameCase& row : NameCases()) {
    SCOPED_TRACE(row.path);
    const std::optional<ArchiveNameParts> parts = SplitArchivePath(row.path);
    ASSERT_EQ(parts.has_value(), row.split);
    if (!parts) continue;
    EXPECT_EQ(parts->dashed, row.dashed);
    EXPECT_EQ(std::string(parts->userId), row.userId);
    EXPECT_EQ(parts->date.has_value(), row.date.has_value());
    if (parts->date && row.date) {
      EXPECT_EQ(std::string(*parts->date), *row.date);
    }
    EXPECT_EQ(std::string(parts->partner), row.partner);
    // Every piece is a view into the path itself.
    const auto inside = [&](std::string_view piece) {
      return piece.empty() || (piece.data() >= row.path.data() &&
                               piece.data() + piece.size() <= row.path.data() + row.path.size());
    };
    EXPECT_TRUE(inside(parts->userId));
    EXPECT_TRUE(inside(parts->partner));
    if (parts->date) {
      EXPECT_TRUE(inside(*parts->date));
    }
  }
}

struct DayCase {
  std::string_view date;
  std::optional<int32_t> day;  // days since 1970-01-01
};

constexpr DayCase kDayCases[] = {
    {"19700101", 0},
    {"19691231", -1},
    {"20070315", 13587},
    {"20240229", 19782},  // a leap year
    {"99991231", 2932896},
    {"20230229", std::nullopt},  // no leap year
    {"19000229", std::nullopt},  // a century is no leap year
    {"20071301", std::nullopt},
    {"20070001", std::nullopt},
    {"20070100", std::nullopt},
    {"20070431", std::nullopt},
    {"00000000", std::nullopt},
    {"2007031x", std::nullopt},
    {"2007-315", std::nullopt},
    {"+2007031", std::nullopt},
    {" 2007031", std::nullopt},
    {"2007031", std::nullopt},
    {"200703150", std::nullopt},
    {"", std::nullopt},
};

TEST(ArchiveFileName, AcceptsOnlyEightDigitsOfADayThatExists) {
  for (const DayCase& row : kDayCases) {
    EXPECT_EQ(ArchiveDay(row.date), row.day) << row.date;
  }
  static_assert(ArchiveDay("20000229") == 11016);
}

// ---- Scrambled text ----

std::vector<uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ScrambledText, IsTheTextXoredWithTheIdRestartingAfterItsLastCharacter) {
  // "Hello" under the id "bob": H^b e^o l^b l^b o^o, worked out by hand.
  std::vector<uint8_t> body = BytesOf("Hello");
  DescrambleBody(body, BytesOf("bob"));
  EXPECT_EQ(body, (std::vector<uint8_t>{0x2A, 0x0A, 0x0E, 0x0E, 0x00}));
  // An empty id leaves the bytes as they are.
  std::vector<uint8_t> same = BytesOf("Hello");
  DescrambleBody(same, {});
  EXPECT_EQ(same, BytesOf("Hello"));
  EXPECT_EQ(DescrambleByte(0xFF, 0x80), 0x7F);
}

TEST(ScrambledText, DescramblingTwiceGivesTheBodyBack) {
  const std::string kLongest(32, '\x7E');
  for (const std::string_view id : {std::string_view("a"), std::string_view("alice42"),
                                    std::string_view("\x80\xFF"), std::string_view(kLongest)}) {
    for (std::size_t length = 0; length <= 70; ++length) {
      SCOPED_TRACE(testing::Message() << id << ", " << length << " bytes");
      std::vector<uint8_t> body(length);
      for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i * 37 + 11);
      std::vector<uint8_t> scrambled = body;
      DescrambleBody(scrambled, BytesOf(id));
      if (length > 0) {
        EXPECT_NE(scrambled, body);
      }
      DescrambleBody(scrambled, BytesOf(id));
      EXPECT_EQ(scrambled, body);
    }
  }
}

// The filter steps through the id one byte at a time; key recovery computes the index of a
// position at once. Both must land on the same character everywhere.
TEST(ScrambledText, SteppingThroughTheKeyMeetsTheIndexOfEachPosition) {
  for (uint16_t keyLength = 0; keyLength <= 33; ++keyLength) {
    uint16_t index = 0;
    for (std::size_t position = 0; position < 100; ++position) {
      ASSERT_EQ(index, KeyIndexAt(position, keyLength)) << keyLength << " at " << position;
      index = NextKeyIndex(index, keyLength);
    }
  }
  EXPECT_EQ(KeyIndexAt(5, 3), 2u);
  EXPECT_EQ(NextKeyIndex(2, 3), 0);
  EXPECT_EQ(NextKeyIndex(0xFFFF, 3), 0);
}

}  // namespace
}  // namespace imfilter
