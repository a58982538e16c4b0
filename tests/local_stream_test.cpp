// SPDX-License-Identifier: Apache-2.0
// The local stream as a host drives it: reading through VwStreamRead, positions through
// VwStreamTell, returns through VwSetData and VwStreamSeek, over host files that split their
// reads, fail, or stand somewhere else.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "filter_session.h"

namespace imfilter::testing {
namespace {

constexpr const char* kHeader =
    "{99:28,0,4,0}{97:82787}{2:1}{97:82789}{5:1,0}03/15/2007{2:1}me{5:1,0}{5:1,0}";
constexpr const char* kEnd = "{5:2,0}";

// Records of every shape, some of them longer than a block, so that block boundaries fall
// inside headers, bodies, trailers and conference look-aheads.
ArchiveBuilder MixedArchive() {
  ArchiveBuilder archive("me");
  archive.FillerMessage(700, 0, 'a', 3600)
      .Message(3700, 6, 1, "short reply")
      .Message(3800, 29, 1, "conference text", "carol")
      .Event(3900, 25, "dave")
      .FillerMessage(1337, 1, 'k', 4000)
      .Header(4100, 0, 0, 0)
      .U32(0)  // an empty record, passed over
      .Message(4200, 26, 0, "offline")
      .FillerMessage(2049, 0, 'q', 4300)
      .Message(4400, 29, 1, "across the boundary", "erin")
      .Event(4500, 27, "dave")
      .FillerMessage(1500, 1, 'z', 4600)
      .Message(4700, 6, 0, "last", "tail bytes skipped");
  return archive;
}

// Four records beginning at 0, 1000, 2048 (the second block) and 2148.
ArchiveBuilder BlockArchive() {
  ArchiveBuilder archive("me");
  archive.FillerMessage(1000, 0, 'a')
      .FillerMessage(1048, 1, 'b')
      .FillerMessage(100, 0, 'c')
      .FillerMessage(300, 1, 'd');
  return archive;
}

// What one VwStreamRead call gave, and the position reported after it.
struct Step {
  std::string transcript;
  uint32_t position;
  bool operator==(const Step&) const = default;
};

std::vector<Step> ReadThrough(FilterSession& session, int maxReads = 100) {
  std::vector<Step> steps;
  const int endsBefore = session.host.endBreaks;
  while (session.host.endBreaks == endsBefore && static_cast<int>(steps.size()) < maxReads) {
    std::string transcript = session.ReadOnce();
    steps.push_back({std::move(transcript), session.Tell()});
  }
  return steps;
}

// The paragraph of each record alone, without the header, then the end.
std::vector<std::string> Paragraphs(const ArchiveBuilder& archive) {
  FilterSession session(archive);
  session.SkipHeader();
  return session.ReadEach();
}

std::string MessageParagraph(uint32_t style, const std::string& name, const std::string& time,
                             const std::string& body) {
  return "{99:28,0," + std::to_string(style) + ",0}" + name + " (" + time + "): {99:28,0,1,0}" +
         body + "{5:1,0}";
}

TEST(LocalStream, EmptyFileEndsAfterOneFieldOfReads) {
  FilterSession session(std::vector<uint8_t>{}, ArchivePath("buddy", "me"));
  EXPECT_EQ(session.ReadOnce(), std::string(kHeader) + kEnd);
  EXPECT_EQ(session.file.calls.reads, 4);  // one try for each byte of the time field
  EXPECT_EQ(session.Tell(), 4u);
  EXPECT_EQ(session.ReadOnce(), kEnd);
}

struct BlockCase {
  uint32_t fileSize;
  int readsForMessage;  // host reads up to the end of the one message
  int readsForEnd;      // host reads once the end has been reported as well
};

// The only host seek is the skip over the empty trailer, which ends where the buffer does;
// every refill finds the file already in place.
constexpr int kSeeks = 1;

constexpr BlockCase kBlockCases[] = {
    {2047, 1, 5},
    {2048, 1, 5},
    {2049, 2, 6},
};

TEST(LocalStream, OneReadPerBlockAndOneMorePerByteAfterTheEnd) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.fileSize);
    ArchiveBuilder archive("me");
    archive.FillerMessage(c.fileSize);
    ASSERT_EQ(archive.size(), c.fileSize);
    FilterSession session(archive);
    EXPECT_EQ(session.ReadOnce(),
              kHeader + MessageParagraph(2, "me", "1:00:00 AM GMT", FillerText(c.fileSize - 20)));
    EXPECT_EQ(session.file.calls.reads, c.readsForMessage);
    EXPECT_EQ(session.ReadOnce(), kEnd);
    EXPECT_EQ(session.file.calls.reads, c.readsForEnd);
    EXPECT_EQ(session.file.calls.seeks, kSeeks);
    EXPECT_EQ(session.Tell(), c.fileSize + 4);
  }
}

struct CutFieldCase {
  std::string tail;  // the first bytes of a record's time field, where the data ends
  const char* time;  // the time of day of that field with its missing bytes as 0xFF
};

const CutFieldCase kCutFieldCases[] = {
    {"\x34", "6:24:52 AM GMT"},          // 0xFFFFFF34
    {"\x34\x12", "1:33:40 PM GMT"},      // 0xFFFF1234
    {"\x34\x12\x56", "9:00:36 AM GMT"},  // 0xFF561234
};

TEST(LocalStream, FieldCutByTheEndReadsItsMissingBytesAsFF) {
  for (const CutFieldCase& c : kCutFieldCases) {
    SCOPED_TRACE(c.time);
    ArchiveBuilder archive("me");
    archive.FillerMessage(100).Raw(c.tail);
    FilterSession session(archive);
    session.SkipHeader();
    session.ReadOnce();
    // The rest of the record reads as all ones: an unnamed message line with no body.
    EXPECT_EQ(
        session.ReadEach(),
        (std::vector<std::string>{" (" + std::string(c.time) + "): {99:28,0,1,0}{5:1,0}", kEnd}));
  }
}

struct HostCase {
  const char* name;
  std::vector<uint32_t> readSizes;  // the most each read delivers, repeating
  bool failTells;
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class ShortReads : public ::testing::TestWithParam<HostCase> {};

TEST_P(ShortReads, GiveTheSameDocumentAndPositions) {
  const ArchiveBuilder archive = MixedArchive();
  FilterSession unbroken(archive);
  const std::vector<Step> expected = ReadThrough(unbroken);
  ASSERT_GT(expected.size(), 10u);
  ASSERT_EQ(expected.back().transcript, kEnd);

  FilterSession session(archive);
  session.file.readSizes = GetParam().readSizes;
  session.file.failTells = GetParam().failTells;
  EXPECT_EQ(ReadThrough(session), expected);
}

INSTANTIATE_TEST_SUITE_P(LocalStream, ShortReads,
                         ::testing::Values(HostCase{"OneByte", {1}, false},
                                           HostCase{"SevenBytes", {7}, false},
                                           HostCase{"OneShortOfABlock", {2047}, false},
                                           HostCase{"ExactBlock", {2048}, false},
                                           HostCase{"MoreThanABlock", {2049}, false},
                                           HostCase{"Mixed", {7, 2049, 1, 2047, 300}, false},
                                           HostCase{"FailingTell", {}, true},
                                           HostCase{"FailingTellSevenBytes", {7}, true}),
                         [](const ::testing::TestParamInfo<HostCase>& param) {
                           return param.param.name;
                         });

struct SeekCase {
  uint32_t position;
  int hostSeeks;  // 0 inside the block that has been read, 1 outside it
  int paragraph;  // the record that starts there, or -1
};

constexpr SeekCase kSeekCases[] = {
    {0, 0, 0}, {999, 0, -1}, {1000, 0, 1}, {2047, 0, -1}, {2048, 1, 2}, {2148, 1, 3},
};

TEST(LocalStream, SeekInsideTheBlockCostsNoHostCall) {
  const ArchiveBuilder archive = BlockArchive();
  const std::vector<std::string> paragraphs = Paragraphs(archive);
  ASSERT_EQ(paragraphs.size(), 5u);
  for (const SeekCase& c : kSeekCases) {
    SCOPED_TRACE(c.position);
    FilterSession session(archive);
    session.ReadOnce();  // the first record: the block [0, 2048) is in the buffer
    const FileCalls before = session.file.calls;
    EXPECT_EQ(session.SeekTo(c.position), 0);
    EXPECT_EQ(session.file.calls.reads, before.reads);
    EXPECT_EQ(session.file.calls.tells, before.tells);
    EXPECT_EQ(session.file.calls.seeks, before.seeks + c.hostSeeks);
    if (c.hostSeeks > 0) {
      EXPECT_EQ(session.file.calls.seekArguments.back(),
                (std::pair<uint16_t, int32_t>{IMFILTER_SEEK_FROM_START,
                                              static_cast<int32_t>(c.position)}));
    }
    EXPECT_EQ(session.Tell(), c.position);
    if (c.paragraph >= 0) {
      EXPECT_EQ(session.ReadOnce(), paragraphs[c.paragraph]);
    }
  }
}

TEST(LocalStream, RestoredPositionReadsTheSameParagraphsAgain) {
  const ArchiveBuilder archive = MixedArchive();
  for (const std::vector<uint32_t>& readSizes :
       {std::vector<uint32_t>{}, std::vector<uint32_t>{7, 2049, 1}}) {
    // Saved before the first read (the header comes again), inside the first block, and in
    // later blocks.
    for (int saveAfter : {0, 1, 4, 9}) {
      SCOPED_TRACE(::testing::Message()
                   << "reads " << readSizes.size() << " save after " << saveAfter);
      FilterSession session(archive);
      session.file.readSizes = readSizes;
      for (int i = 0; i < saveAfter; ++i) session.ReadOnce();
      const SaveBlock saved = session.Save();
      const std::vector<std::string> first = session.ReadEach();
      ASSERT_GT(first.size(), 1u);
      EXPECT_EQ(session.Restore(saved), 0);
      EXPECT_EQ(session.ReadEach(), first);
    }
  }
}

TEST(LocalStream, StartsAtTheBeginningWhereverTheFileStands) {
  const ArchiveBuilder archive = MixedArchive();
  FilterSession fresh(archive);
  const std::vector<Step> expected = ReadThrough(fresh);

  FilterSession session(archive);
  // Wrapping the file, opening and setting up the section have not moved or read it.
  EXPECT_EQ(session.file.calls.reads + session.file.calls.seeks + session.file.calls.tells, 0);
  session.file.position = 1234;
  EXPECT_EQ(ReadThrough(session), expected);
}

// A tell that fails says nothing of where the file stands: every refill then seeks, the one of
// the block at 0 included, and the document is the same as over a file that answers.
TEST(LocalStream, FailedTellMakesEveryRefillSeek) {
  const ArchiveBuilder archive = MixedArchive();
  FilterSession fresh(archive);
  const std::vector<Step> expected = ReadThrough(fresh);

  FilterSession session(archive);
  session.file.failTells = true;
  std::vector<Step> steps;
  while (session.host.endBreaks == 0 && steps.size() < expected.size()) {
    session.file.position = 1234;  // the host used its file between the calls
    std::string transcript = session.ReadOnce();
    steps.push_back({std::move(transcript), session.Tell()});
  }
  EXPECT_EQ(steps, expected);
  ASSERT_FALSE(session.file.calls.seekArguments.empty());
  EXPECT_EQ(session.file.calls.seekArguments.front(),
            (std::pair<uint16_t, int32_t>{IMFILTER_SEEK_FROM_START, 0}));
}

TEST(LocalStream, FailedSeekReportsMinusOneAndTheNextReadTriesAgain) {
  const ArchiveBuilder archive = BlockArchive();
  const std::vector<std::string> paragraphs = Paragraphs(archive);
  FilterSession session(archive);
  session.ReadOnce();
  session.file.failSeeks = true;
  EXPECT_EQ(session.SeekTo(1000), 0);  // inside the block: the host is not asked
  EXPECT_EQ(session.SeekTo(2148), -1);
  EXPECT_EQ(session.Tell(), 2148u);  // the stream stands where it was sent, with no block
  session.file.failSeeks = false;
  EXPECT_EQ(session.ReadEach(), std::vector<std::string>(paragraphs.begin() + 3, paragraphs.end()));
}

}  // namespace
}  // namespace imfilter::testing
