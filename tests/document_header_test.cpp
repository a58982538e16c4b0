// SPDX-License-Identifier: Apache-2.0
// The two-line document header that the first VwStreamRead of a section writes, and the
// headerWritten flag that travels with the SaveBlock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_transcripts.h"
#include "filter_session.h"

namespace imfilter::testing {
namespace {

const std::string kMessage = "{99:28,0,2,0}me (1:00:00 AM GMT): {99:28,0,1,0}";

TEST(DocumentHeader, EmptyArchiveGivesTheHeaderThenTheEnd) {
  FilterSession session(std::vector<uint8_t>{}, ArchivePath("buddy", "me"));
  EXPECT_EQ(session.ReadOnce(),
            "{99:28,0,4,0}{97:82787}{2:1}{97:82789}{5:1,0}"
            "03/15/2007{2:1}me{5:1,0}"
            "{5:1,0}"
            "{5:2,0}");
  EXPECT_EQ(session.proc->saveBlock.headerWritten, 1u);
}

// Line 2 as the path leaves the fields: the date in full (month, day, year) whatever the
// fields hold, and the id up to its NUL, sign-extended.
TEST(DocumentHeader, SecondLineShowsDateAndIdAsThePathLeftThem) {
  const std::string zero = "\\u{0000}";
  const struct {
    std::string path;
    std::string date;
    std::string id;
  } rows[] = {
      {ArchivePath("buddy", "me"), "03/15/2007", "me"},
      {"C:\\x\\notes.dat", "00/00/0000", "Unknown Host ID"},
      // Too short to parse: the fresh record's zero bytes stand in the date.
      {"a.dat", zero + zero + "/" + zero + zero + "/" + zero + zero + zero + zero,
       "Unknown Host ID"},
      {"20070315-.dat", "03/15/2007", ""},
      {"20070315-ab-cd.dat", "5-/ab/7031", "cd"},
      {"x\\20070315-\xE9z.dat", "03/15/2007", "\\u{FFE9}z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    FilterSession session(std::vector<uint8_t>{}, row.path);
    EXPECT_EQ(session.ReadOnce(), HeaderTranscript(row.date, row.id) + "{5:2,0}");
  }
}

// The header ignores what the host answers to its breaks: all of it is written, and the same
// VwStreamRead call still reads the first record.
TEST(DocumentHeader, BreakAnswersDoNotShortenIt) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "one").Message(3600, 6, 0, "two");
  for (const int16_t answer : {int16_t{1}, int16_t{-1}, int16_t{0x100}}) {
    SCOPED_TRACE(answer);
    FilterSession session(archive);
    session.host.answerBreak = [answer](uint32_t, int) { return answer; };
    EXPECT_EQ(session.ReadOnce(), DefaultHeaderTranscript() + kMessage + "one{5:1,0}");
    EXPECT_EQ(session.proc->saveBlock.headerWritten, 1u);
  }
}

// The flag is set after the header's last call: a host that saves the block from inside the
// header still finds 0 there, and restoring that block writes the header again.
TEST(DocumentHeader, FlagIsSetOnlyAfterTheLastCall) {
  FilterSession session(std::vector<uint8_t>{}, ArchivePath("buddy", "me"));
  std::vector<uint32_t> seen;
  session.host.answerBreak = [&session, &seen](uint32_t, int) {
    SaveBlock block{};
    VwGetData(&block, session.proc);
    seen.push_back(block.headerWritten);
    return int16_t{1};
  };
  session.ReadOnce();
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 0, 1}));  // three header breaks, then the end
}

// headerWritten is restored with the block, independently of the position: 0 writes the
// header again wherever the stream stands; any other value writes none.
TEST(DocumentHeader, RestoredHeaderFlagDecidesWhetherItIsWrittenAgain) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "one").Message(3600, 6, 0, "two");
  FilterSession session(archive);

  const SaveBlock atStart = session.Save();
  ASSERT_EQ(atStart.headerWritten, 0u);
  session.ReadOnce();
  const SaveBlock afterFirst = session.Save();
  ASSERT_EQ(afterFirst.headerWritten, 1u);
  session.ReadAll();

  const std::string header = DefaultHeaderTranscript();
  const std::string one = kMessage + "one{5:1,0}";
  const std::string two = kMessage + "two{5:1,0}";
  const struct {
    const char* name;
    uint32_t position;
    uint32_t headerWritten;
    std::string expected;
  } rows[] = {
      {"saved at the start", atStart.position, 0, header + one},
      {"saved after the first record", afterFirst.position, 1, two},
      {"first record, flag cleared", afterFirst.position, 0, header + two},
      {"start, flag set", atStart.position, 1, one},
      {"start, other non-zero flag", atStart.position, 0x80000000, one},
      {"start, flag in a high byte only", atStart.position, 0x00000100, one},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SaveBlock block = afterFirst;
    block.position = row.position;
    block.headerWritten = row.headerWritten;
    ASSERT_EQ(session.Restore(block), 0);
    EXPECT_EQ(session.ReadOnce(), row.expected);
  }
}

}  // namespace
}  // namespace imfilter::testing
