// SPDX-License-Identifier: Apache-2.0
// The built shared library as a host meets it: loaded at run time, two names looked up, every
// other entry point taken from the entry table, and one archive driven through the whole
// calling sequence. Nothing of the filter is linked in; only the public header is included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "expected_transcripts.h"
#include "imfilter/filter.h"
#include "memory_file.h"
#include "recording_host.h"

namespace imfilter::testing {
namespace {

using fixtures::ArchiveBuilder;

// The version decides how far into the table the library writes. With a lower one, later positions
// would keep the null they start with.
constexpr uint16_t kInterfaceVersion = IMFILTER_VERSION_ALL_POSITIONS;

// Each test gets its own load of the library. A failed assertion in SetUp skips the test body, but
// TearDown still runs, so it has to cope with a half-finished setup.
class LoadedFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can report it, instead of at
    // the first call. RTLD_LOCAL keeps the library's names from resolving symbols for libraries
    // loaded later.
    handle = dlopen(IMFILTER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    getRtns = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(handle, "VwGetRtns"));
    getInfo = reinterpret_cast<decltype(&VwGetInfo)>(dlsym(handle, "VwGetInfo"));
    ASSERT_NE(getRtns, nullptr);
    ASSERT_NE(getInfo, nullptr);
    ASSERT_EQ(getRtns(table.data(), kInterfaceVersion), table.data());
  }
  void TearDown() override {
    // Entry points taken from the table point into the library and must not be called after this.
    if (handle != nullptr) dlclose(handle);
  }

  // The entry point at `position`, with the type of the function it stands for. The header's
  // declarations only name that type here; nothing is linked against them.
  template <typename Function>
  Function* At(VwEntryPosition position) const {
    // The cast is unchecked: a position paired with another function's type compiles and then
    // calls with the wrong arguments.
    return reinterpret_cast<Function*>(table[position]);
  }

  void* handle = nullptr;
  decltype(&VwGetRtns) getRtns = nullptr;
  decltype(&VwGetInfo) getInfo = nullptr;
  std::array<VwEntry, IMFILTER_ENTRY_TABLE_MAX> table{};
};

TEST_F(LoadedFilter, TableAndInformationComeFromTheLibrary) {
  for (int position = 0; position <= VW_ENTRY_SET_SO_RTN; ++position) {
    EXPECT_NE(table[position], nullptr) << position;
  }
  // The name looked up and the table position must lead to the same function.
  EXPECT_EQ(reinterpret_cast<void*>(table[VW_ENTRY_GET_INFO]), reinterpret_cast<void*>(getInfo));
  EXPECT_NE(table[VW_ENTRY_NO_OP], nullptr);
  EXPECT_EQ(table[17], table[VW_ENTRY_NO_OP]);
  EXPECT_EQ(table[18], table[VW_ENTRY_NO_OP]);
  EXPECT_EQ(table[15], nullptr);
  EXPECT_EQ(table[16], nullptr);

  // The variable's width must match the item, because VwGetInfo gets no buffer size: item 12
  // writes four bytes, items 7 and 1 write two.
  uint32_t value = 0;
  EXPECT_EQ(getInfo(&value, 12), 1);
  EXPECT_EQ(value, IMFILTER_INFO_ITEM12_VALUE);
  uint16_t format = 0;
  EXPECT_EQ(getInfo(&format, 7), 1);
  EXPECT_EQ(format, IMFILTER_FORMAT_ID);
  uint16_t saveBlockSize = 0;
  EXPECT_EQ(getInfo(&saveBlockSize, 1), 1);
  EXPECT_EQ(saveBlockSize, IMFILTER_SAVE_BLOCK_SIZE);
}

TEST_F(LoadedFilter, WholeSequenceOverAnArchiveAtItsUsualPath) {
  const auto allocProc = At<decltype(VwAllocProc)>(VW_ENTRY_ALLOC_PROC);
  const auto freeProc = At<decltype(VwFreeProc)>(VW_ENTRY_FREE_PROC);
  const auto localUp = At<decltype(VwLocalUp)>(VW_ENTRY_LOCAL_UP);
  const auto localDown = At<decltype(VwLocalDown)>(VW_ENTRY_LOCAL_DOWN);
  const auto streamOpen = At<decltype(VwStreamOpen)>(VW_ENTRY_STREAM_OPEN);
  const auto streamSection = At<decltype(VwStreamSection)>(VW_ENTRY_STREAM_SECTION);
  const auto streamRead = At<decltype(VwStreamRead)>(VW_ENTRY_STREAM_READ);
  const auto streamTell = At<decltype(VwStreamTell)>(VW_ENTRY_STREAM_TELL);
  const auto streamSeek = At<decltype(VwStreamSeek)>(VW_ENTRY_STREAM_SEEK);
  const auto getData = At<decltype(VwGetData)>(VW_ENTRY_GET_DATA);
  const auto setData = At<decltype(VwSetData)>(VW_ENTRY_SET_DATA);

  // Times are seconds since midnight: 9 * 3600 + 15 * 60 = 33300 prints as 9:15:00 AM. The third
  // Message argument picks the speaker, 0 for the local user and 1 for the partner.
  ArchiveBuilder archive("jsmith");
  archive.Message(9 * 3600 + 15 * 60, 6, 0, "are we still on for \x1b[1mlunch\x1b[x1m?")
      .Message(9 * 3600 + 16 * 60 + 2, 6, 1, "yes, noon")
      .Event(9 * 3600 + 20 * 60, 25, "bob")
      .Message(13 * 3600 + 1, 6, 1, "running late")
      .EndMarker();
  // The transcript takes its names and date from this path: alice_w from the folder, 11/05/2023
  // and jsmith from the file name.
  MemoryFile file(archive.bytes(),
                  "C:\\Program Files\\Messenger\\Profiles\\jsmith\\Archive\\"
                  "Messages\\alice_w\\20231105-jsmith.dat");
  RecordingHost host;

  FilterProc* proc = allocProc();
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->ownAddress, proc);
  LocalStream* stream = nullptr;
  localUp(file.host(), &stream, proc);
  ASSERT_NE(stream, nullptr);
  // The callbacks go in before the section is opened, since that call already produces output.
  host.Install(proc, At<decltype(VwSetSoRtn)>(VW_ENTRY_SET_SO_RTN),
               At<decltype(VwSetUser)>(VW_ENTRY_SET_USER));
  EXPECT_EQ(streamOpen(stream, 0, 0, 0, proc), 0);
  EXPECT_EQ(streamSection(stream, proc), 0);
  EXPECT_EQ(host.Take(), kSectionTranscript);

  auto readOnce = [&] {
    EXPECT_EQ(streamRead(stream, proc), 0);
    return host.Take();
  };
  // The first read writes the document header and then one record. The two escape sequences around
  // "lunch" become bold on and bold off.
  EXPECT_EQ(readOnce(), HeaderTranscript("11/05/2023", "jsmith") +
                            "{99:28,0,2,0}jsmith (9:15:00 AM GMT): {99:28,0,1,0}are we still on "
                            "for {99:8,2,1,0}lunch{99:8,2,0,0}?{5:1,0}");

  // Save the place after the first message, read to the end, come back and read again.
  EXPECT_EQ(streamTell(stream, proc), 0);
  // VwStreamTell must come first: it notes the position in the FilterProc, and VwGetData then
  // copies the block out.
  std::vector<uint8_t> saved(IMFILTER_SAVE_BLOCK_SIZE);
  getData(saved.data(), proc);
  ReadToEnd(host, stream, proc, 10, streamRead);
  const std::string afterSave = host.Take();
  EXPECT_EQ(afterSave,
            "{99:28,0,3,0}alice_w (9:16:02 AM GMT): {99:28,0,1,0}yes, noon{5:1,0}"
            "{88:0,0000FF}{99:8,2,1,0}{97:82790}(9:20:00 AM GMT){99:28,0,1,0}: "
            "{88:0,000000}bob{97:82791}{5:1,0}"
            "{99:28,0,3,0}alice_w (1:00:01 PM GMT): {99:28,0,1,0}running late{5:1,0}"
            "{5:2,0}");
  // Reading past the end gives the end break again, not an error.
  EXPECT_EQ(readOnce(), "{5:2,0}");

  // VwSetData only puts the block back; VwStreamSeek moves the stream there. The block was saved
  // after the header was written, so the header does not appear a second time.
  setData(saved.data(), proc);
  EXPECT_EQ(streamSeek(stream, proc), 0);
  ReadToEnd(host, stream, proc, 10, streamRead);
  EXPECT_EQ(host.Take(), afterSave);

  // The stream hands the host's file back when it is taken down, and the FilterProc is freed last.
  HostFile* returned = nullptr;
  localDown(stream, &returned);
  EXPECT_EQ(returned, file.host());
  freeProc(proc);
}

}  // namespace
}  // namespace imfilter::testing
