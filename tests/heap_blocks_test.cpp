// Memory through the platform layer: each document takes exactly two blocks from the process
// heap, its FilterProc and its LocalStream, gives both back at the end, and takes nothing while
// it reads, whatever the archive holds and however the host splits its reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filter_session.h"
#include "test_heap.h"

namespace imfilter::testing {
namespace {

constexpr std::size_t kBlocksPerDocument = 2;

// Every kind of record and inline code, a body that crosses the 2048-byte buffer boundary, a
// record whose counts claim more than the file holds, and a stored end marker with data
// behind it.
ArchiveBuilder ArchiveOfEveryKind() {
  ArchiveBuilder archive("me");
  archive.Message(1, 6, 0, "hi \x1b[1mbold\x1b[x1m <b>tag</b> \xc3\xa9\xe2\x82\xac")
      .Message(2, 6, 1,
               "\x1b[3"
               "7m\x1b[#FF8000m<unterminated \xf0\x9f\x98\x80")
      .Message(3, 26, 0, "")
      .Message(4, 29, 1, "conference", "sender")
      .Message(5, 29, 2, "nameless")
      .Message(6, 0, 0, "")
      .Event(7, 25, "joined")
      .Event(8, 27, "left", 99)
      .Message(9, 7, 0, std::string(3000, 'x'))
      .Header(10, 6, 0, 0x7FFFFFF0)
      .Body("short")
      .EndMarker()
      .Message(11, 6, 0, "never read");
  return archive;
}

TEST(HeapBlocks, TwoPerDocumentNoneWhileReadingBothReleased) {
  ResetHeap();
  {
    FilterSession session(ArchiveOfEveryKind());
    ASSERT_EQ(HeapCounts().allocations, kBlocksPerDocument);
    EXPECT_EQ(session.proc->ownAddress, session.proc);

    session.file.readSizes = {1, 7, 2047, 2048, 2049};
    session.ReadOnce();
    SaveBlock saved{};
    VwStreamTell(session.stream, session.proc);
    VwGetData(&saved, session.proc);
    session.ReadAll();
    VwSetData(&saved, session.proc);
    VwStreamSeek(session.stream, session.proc);
    session.ReadAll();
    session.ReadOnce();  // after the end, the end again

    EXPECT_EQ(HeapCounts().allocations, kBlocksPerDocument);
    EXPECT_EQ(HeapCounts().live, kBlocksPerDocument);
  }
  EXPECT_EQ(HeapCounts().releases, kBlocksPerDocument);
  EXPECT_EQ(HeapCounts().live, 0u);
}

TEST(HeapBlocks, DocumentsOpenTogetherHoldTwoEach) {
  ResetHeap();
  auto first = std::make_unique<FilterSession>(ArchiveOfEveryKind());
  auto second = std::make_unique<FilterSession>(ArchiveOfEveryKind(), "other");
  EXPECT_EQ(HeapCounts().allocations, 2 * kBlocksPerDocument);
  for (int read = 0; read < 4; ++read) {
    first->ReadOnce();
    second->ReadOnce();
  }
  first->ReadAll();
  EXPECT_EQ(HeapCounts().allocations, 2 * kBlocksPerDocument);

  first.reset();
  EXPECT_EQ(HeapCounts().live, kBlocksPerDocument);
  second->ReadAll();
  second.reset();
  EXPECT_EQ(HeapCounts().live, 0u);
  EXPECT_EQ(HeapCounts().allocations, 2 * kBlocksPerDocument);
}

}  // namespace
}  // namespace imfilter::testing
