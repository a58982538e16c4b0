// SPDX-License-Identifier: Apache-2.0
// The end of the data and hosts that misbehave there: reading on long after the end, an end
// marker with data behind it, a refill whose seek fails, a read that claims too much.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_session.h"
#include "test_heap.h"

namespace imfilter::testing {
namespace {

constexpr const char* kEnd = "{5:2,0}";

// The paragraph of each record alone, without the header, then the end.
std::vector<std::string> Paragraphs(const ArchiveBuilder& archive) {
  FilterSession session(archive);
  session.SkipHeader();
  return session.ReadEach();
}

int HostCalls(const FileCalls& calls) {
  return calls.reads + calls.seeks + calls.tells + calls.infos;
}

TEST(StreamEnd, ReadingOnLongAfterTheEndDeliversNothing) {
  // More than a block, so the buffer holds old bytes that a count run wild could deliver.
  ArchiveBuilder archive("me");
  archive.FillerMessage(1500, 0, 'a').FillerMessage(1500, 1, 'b');
  FilterSession session(archive);
  session.ReadAll();
  uint32_t position = session.Tell();
  // Each call takes four more bytes past the end: far beyond what a 16-bit count can hold.
  for (int call = 0; call < 40000; ++call) {
    const std::string transcript = session.ReadOnce();
    if (transcript != kEnd) {
      ADD_FAILURE() << "call " << call << ": " << transcript.substr(0, 200);
      break;
    }
    const uint32_t next = session.Tell();
    ASSERT_GE(next, position) << "call " << call;
    position = next;
  }
}

struct MarkerCase {
  const char* where;
  std::vector<uint32_t> recordsBefore;  // record sizes, ending where the marker starts
};

const MarkerCase kMarkerCases[] = {
    {"inside the first block", {1000}},
    {"ending the first block", {1000, 1044}},
    {"across the block boundary", {1000, 1046}},
    {"starting the second block", {1000, 1048}},
};

TEST(StreamEnd, StoredMarkerIsReportedAgainUntilTheHostSeeks) {
  for (const MarkerCase& c : kMarkerCases) {
    SCOPED_TRACE(c.where);
    ArchiveBuilder archive("me");
    uint32_t marker = 0;
    uint32_t lastRecord = 0;
    char first = 'a';
    for (uint32_t size : c.recordsBefore) {
      lastRecord = marker;
      archive.FillerMessage(size, 0, first++);
      marker += size;
    }
    archive.EndMarker().Message(9000, 6, 1, "behind the marker");

    FilterSession session(archive);
    session.SkipHeader();
    const std::vector<std::string> paragraphs = session.ReadEach();
    ASSERT_EQ(paragraphs.size(), c.recordsBefore.size() + 1);
    EXPECT_EQ(paragraphs.back(), kEnd);
    EXPECT_EQ(session.Tell(), marker);

    for (int call = 0; call < 4; ++call) {
      const FileCalls before = session.file.calls;
      EXPECT_EQ(session.ReadOnce(), kEnd);
      EXPECT_EQ(session.Tell(), marker);
      // Once the marker has been read again the stream stands on it inside its block.
      if (call > 0) {
        EXPECT_EQ(HostCalls(session.file.calls), HostCalls(before));
      }
    }

    EXPECT_EQ(session.SeekTo(lastRecord), 0);
    EXPECT_EQ(session.ReadEach(),
              (std::vector<std::string>{paragraphs[paragraphs.size() - 2], kEnd}));
    EXPECT_EQ(session.SeekTo(marker + 4), 0);
    EXPECT_EQ(
        session.ReadEach(),
        (std::vector<std::string>{
            "{99:28,0,3,0}buddy (2:30:00 AM GMT): {99:28,0,1,0}behind the marker{5:1,0}", kEnd}));
  }
}

TEST(StreamEnd, RefillWhoseSeekFailsDeliversNothing) {
  ArchiveBuilder archive("me");
  archive.FillerMessage(1000, 0, 'a')
      .FillerMessage(1048, 1, 'b')
      .FillerMessage(100, 0, 'c')
      .FillerMessage(300, 1, 'd');
  const std::vector<std::string> paragraphs = Paragraphs(archive);
  FilterSession session(archive);
  session.ReadOnce();  // the file now stands at 2048, where the third record begins
  session.file.failSeeks = true;
  EXPECT_EQ(session.SeekTo(2148), -1);
  // The refill cannot put the file at 2148; it must not deliver what stands at 2048.
  EXPECT_EQ(session.ReadOnce(), kEnd);
  EXPECT_EQ(session.ReadOnce(), kEnd);

  session.file.failSeeks = false;
  EXPECT_EQ(session.SeekTo(2148), 0);
  EXPECT_EQ(session.ReadEach(), (std::vector<std::string>{paragraphs[3], kEnd}));
}

TEST(StreamEnd, HostClaimingMoreThanTheBufferIsHeldToIt) {
  // The marker lies in the second block; a first read that claimed 3048 bytes, believed,
  // would have the stream deliver 1000 bytes from past its buffer before reaching it.
  ArchiveBuilder archive("me");
  archive.FillerMessage(1500, 0, 'a')
      .FillerMessage(900, 1, 'b')
      .Message(3700, 6, 0, "end")
      .EndMarker()
      .FillerMessage(700, 1, 'd');
  FilterSession honest(archive);
  const std::string expected = honest.ReadAll();
  const uint32_t marker = honest.Tell();

  FilterSession session(archive);
  session.file.overclaimCount = true;
  EXPECT_EQ(session.ReadAll(), expected);
  EXPECT_EQ(session.Tell(), marker);
  EXPECT_EQ(session.ReadOnce(), kEnd);
}

TEST(StreamEnd, BytesAHostClaimedButNeverWroteShowNothingOfTheHeap) {
  // A host that claims more than it wrote has the stream deliver buffer bytes nobody filled.
  // The document is the same whatever the heap's block held before: it never shows the host
  // process's old memory.
  ArchiveBuilder archive("me");
  archive.FillerMessage(300, 0, 'a');
  std::vector<std::string> documents;
  for (const int heldBefore : {0x00, 0x41, 0xE7}) {
    FillNewBlocks(heldBefore);
    FilterSession session(archive);
    session.file.overclaimCount = true;
    documents.push_back(session.ReadAll());
  }
  FillNewBlocks(-1);
  EXPECT_EQ(documents[1], documents[0]);
  EXPECT_EQ(documents[2], documents[0]);
}

}  // namespace
}  // namespace imfilter::testing
