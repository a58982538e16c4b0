// Faults that fuzzing found, each pinned through the C interface. Their inputs lie in
// tests/regressions/<fuzz target>/ and replay in CTest; several of these faults are undefined
// behaviour that only the sanitizer build (scripts/test.d/30-sanitizers.sh) reports.
#include <gtest/gtest.h>

#include "filter_session.h"

namespace imfilter::testing {
namespace {

// A path too short to examine leaves the partner's name empty; copying that empty name passed
// a null source to memcpy.
TEST(FuzzRegressions, ShortPathCopiesEmptyPartnerName) {
  for (const char* path : {"", "short", "x\\notes.dat"}) {
    FilterSession session(std::vector<uint8_t>{}, path);
    EXPECT_EQ(session.openResult, -2) << path;
    EXPECT_STREQ(session.proc->localUserId, "Unknown Host ID") << path;
    EXPECT_STREQ(session.proc->peerName, "") << path;
  }
}

}  // namespace
}  // namespace imfilter::testing
