// SPDX-License-Identifier: Apache-2.0
// What fuzzing found, each pinned through the C interface: faults since mended, and behaviour
// of the stream that a host has to know about. The inputs lie in tests/regressions/<fuzz
// target>/ and replay in CTest; some of the faults are undefined behaviour that only the
// sanitizer build (scripts/test.d/30-sanitizers.sh) reports.
#include <gtest/gtest.h>

#include "filter_session.h"

namespace imfilter::testing {
namespace {

// A path too short to examine leaves the partner's name empty; copying that empty name passed
// a null source to memcpy.
TEST(FuzzRegressions, ShortPathCopiesEmptyPartnerName) {
  for (const char* path : {"", "short", "x\\notes.dat"}) {
    FilterSession session(std::vector<uint8_t>{}, path);
    EXPECT_EQ(session.openResult, IMFILTER_OPEN_NO_USER_ID) << path;
    EXPECT_STREQ(session.proc->localUserId, "Unknown Host ID") << path;
    EXPECT_STREQ(session.proc->peerName, "") << path;
  }
}

// A refill that found nothing (here because the host could not seek) leaves the stream at its
// block's start, while the position it reports counts on by one for every byte asked for in
// vain. Once the host recovers, reading resumes at the block's start, not at the reported
// position: a position saved in between returns elsewhere. A host that saves its place after
// its file failed should seek to a known position first.
TEST(FuzzRegressions, PositionAfterFailedRefillCountsOnWhileReadingResumesAtBlockStart) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "first").Message(3601, 6, 1, "second");
  FilterSession session(archive);
  session.SkipHeader();
  const std::string first = session.ReadOnce();
  session.ReadAll();  // the file now stands at its end

  session.file.failSeeks = true;
  EXPECT_EQ(session.SeekTo(0), -1);
  EXPECT_EQ(session.ReadOnce(), "{5:2,0}");  // four bytes of `time` asked for in vain
  EXPECT_EQ(session.Tell(), 4u);

  session.file.failSeeks = false;
  EXPECT_EQ(session.ReadOnce(), first);  // the refill reaches position 0 again
}

// A refill asks the host where its file stands and seeks only when that is the block's start.
// A tell that failed was once read as position 0, so the refill of the block at 0 read from
// wherever the file stood and delivered those bytes as the archive's first ones; a failed tell
// now always makes the refill seek.
TEST(FuzzRegressions, FailedTellForTheFirstBlockStillReadsFromTheStart) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "first").Message(3601, 6, 1, "second");
  FilterSession reference(archive);
  reference.SkipHeader();
  const std::string first = reference.ReadOnce();

  FilterSession session(archive);
  session.SkipHeader();
  session.file.position = 20 + 5;  // the host left its file at the second record
  session.file.failTells = true;
  EXPECT_EQ(session.ReadOnce(), first);
}

}  // namespace
}  // namespace imfilter::testing
