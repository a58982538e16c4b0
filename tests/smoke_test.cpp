// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "filter_session.h"

namespace imfilter::testing {
namespace {

TEST(Smoke, MessageBothWaysThenEnd) {
  ArchiveBuilder archive("me");
  // The second time, 47109 seconds, shows as 1:05:09 PM; with no end marker stored, the end break
  // comes where the data runs out.
  archive.Message(3600, 6, 0, "hi").Message(13 * 3600 + 5 * 60 + 9, 6, 1, "yo");
  FilterSession session(archive);
  EXPECT_EQ(session.openResult, 0);
  EXPECT_EQ(session.ReadAll(),
            "{99:28,0,4,0}{97:82787}{2:1}{97:82789}{5:1,0}03/15/2007{2:1}me{5:1,0}{5:1,0}"
            "{99:28,0,2,0}me (1:00:00 AM GMT): {99:28,0,1,0}hi{5:1,0}"
            "{99:28,0,3,0}buddy (1:05:09 PM GMT): {99:28,0,1,0}yo{5:1,0}"
            "{5:2,0}");
}

}  // namespace
}  // namespace imfilter::testing
