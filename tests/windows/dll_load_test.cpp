// SPDX-License-Identifier: Apache-2.0
// imfilter.dll as a Windows host meets it: loaded with LoadLibrary, its names looked up with
// GetProcAddress, every call made through the entry table that VwGetRtns fills. The linked
// filter objects serve as the reference the DLL's output must match.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>

#include "entry_points.h"
#include "exported_names.h"
#include "filter_session.h"

namespace imfilter::testing {
namespace {

// Loads the DLL once for the fixture's suite and has VwGetRtns fill an entry table before each of
// its tests, which then check the exports, the table, the info items and whole conversions. A
// DllSession takes one in-memory archive through set-up, opening and reading by way of that table,
// and gives the stream and the proc back when it is destroyed. The conversion test runs it beside
// a FilterSession on the same archive and compares the transcripts. The last test stands outside
// the fixture because it loads and frees the library itself.
#define IMFILTER_NAME_TEXT(name) #name,
// Each name becomes a string with a trailing comma, so the two macro lists join into one
// initializer.
constexpr std::array kExportedNames = {IMFILTER_FUNCTION_NAMES(IMFILTER_NAME_TEXT)
                                           IMFILTER_NO_OP_ALIASES(IMFILTER_NAME_TEXT)};
// A name added to or dropped from either list stops the build here until the count is changed too.
static_assert(kExportedNames.size() == 20);
constexpr std::array kNoOpNames = {"VwDoSpecial", IMFILTER_NO_OP_ALIASES(IMFILTER_NAME_TEXT)};
#undef IMFILTER_NAME_TEXT
// Entry table positions 0 to 13, in order, by exported name.
constexpr std::array kTableNames = {
    "VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell", "VwStreamSeek",
    "VwGetInfo",    "VwGetData",       "VwSetData",    "VwLocalUp",    "VwLocalDown",
    "VwAllocProc",  "VwFreeProc",      "VwSetUser",    "VwSetSoRtn"};
constexpr uint16_t kLatestTableVersion = IMFILTER_VERSION_ALL_POSITIONS;
constexpr std::size_t kStreamBlockSize = 2048;  // the filter reads the host's file in these

std::string DllPath() {
  std::string path = IMFILTER_DLL_PATH;
  // LoadLibrary wants backslashes in a path.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// One document through the DLL, set up as FilterSession sets up the linked filter.
class DllSession {
 public:
  DllSession(const EntryPoints& dll, const ArchiveBuilder& archive)
      : dll_(dll), file(archive.bytes(), ArchivePath("buddy", archive.key())) {
    proc = dll_.allocProc();
    dll_.localUp(file.host(), &stream, proc);
    host.Install(proc, dll_.setSoRtn, dll_.setUser);
    openResult = dll_.streamOpen(stream, 0, 0, 0, proc);
    dll_.streamSection(stream, proc);
    // Drops what the host recorded during opening, so the first Take() holds only what the reads
    // produce.
    host.Clear();
  }
  // The stream is taken down before the proc it was set up with is freed. The members are
  // destroyed after this body, so the host's file still exists during localDown.
  ~DllSession() {
    HostFile* returned = nullptr;
    dll_.localDown(stream, &returned);
    dll_.freeProc(proc);
  }
  // A copy would take down the same stream and free the same proc a second time.
  DllSession(const DllSession&) = delete;
  DllSession& operator=(const DllSession&) = delete;

  std::string ReadParagraphs(int reads) {
    for (int i = 0; i < reads; ++i) dll_.streamRead(stream, proc);
    return host.Take();
  }
  std::string ReadAll() {
    constexpr int kMostReads = 10000;
    ReadToEnd(host, stream, proc, kMostReads, dll_.streamRead);
    return host.Take();
  }

  // Held by reference: the EntryPoints must outlive the session, whose destructor still calls
  // through it.
  const EntryPoints& dll_;
  MemoryFile file;
  RecordingHost host;
  FilterProc* proc = nullptr;
  LocalStream* stream = nullptr;
  int16_t openResult = 0;
};

// Messages both ways, events and formatting codes, long enough to need several blocks.
ArchiveBuilder SampleArchive() {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "hi").Message(13 * 3600 + 5 * 60 + 9, 6, 1, "yo");
  archive.Event(7200, 25, "carol").Event(7260, 27, "carol");
  archive.Message(8000, 6, 0, "\x1b[1mbold\x1b[x1m plain \xc3\xa9t\xc3\xa9 <font size=\"12\">x");
  const std::string line(300, 'z');
  // Twenty texts of 300 letters plus a number come to over 6000 bytes, past the 4096 the
  // conversion test demands. The number tells the lines apart, so a lost or repeated one shows.
  for (uint32_t i = 0; i < 20; ++i) archive.Message(9000 + i, 6, i % 2, line + std::to_string(i));
  return archive;
}

class LoadedDll : public ::testing::Test {
 protected:
  // A failed load leaves module_ null; the assertion in SetUp() then fails each test before its
  // body runs.
  static void SetUpTestSuite() { module_ = LoadLibraryA(DllPath().c_str()); }
  static void TearDownTestSuite() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(module_, nullptr) << "LoadLibrary(" << DllPath() << ") failed: " << GetLastError();
    auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(Export("VwGetRtns"));
    ASSERT_NE(getRtns, nullptr);
    table_.fill(nullptr);
    getRtns(table_.data(), kLatestTableVersion);
  }

  // Null for a name the DLL does not export. VwEntry is only a common pointer type: cast the
  // result to the function's own type before calling it.
  static VwEntry Export(const char* name) {
    return reinterpret_cast<VwEntry>(GetProcAddress(module_, name));
  }

  static HMODULE module_;
  std::array<VwEntry, IMFILTER_ENTRY_TABLE_MAX> table_{};
};
HMODULE LoadedDll::module_ = nullptr;

TEST_F(LoadedDll, ExportsTheTwentyNamesWithTheNoOpAtOneAddress) {
  for (const char* name : kExportedNames) EXPECT_NE(Export(name), nullptr) << name;
  // The loop above has already required VwDoSpecial to be found, so two missing names cannot pass
  // here as equal.
  for (const char* name : kNoOpNames) EXPECT_EQ(Export(name), Export("VwDoSpecial")) << name;
  // Undecorated cdecl names only; the library entry point and the internals stay hidden.
  for (const char* name : {"_VwGetRtns", "VwGetRtns@8", "DllMain", "DllMain@12"}) {
    EXPECT_EQ(Export(name), nullptr) << name;
  }
}

TEST_F(LoadedDll, EntryTableHoldsTheExportedEntryPoints) {
  for (std::size_t position = 0; position < kTableNames.size(); ++position) {
    EXPECT_EQ(table_[position], Export(kTableNames[position])) << "position " << position;
  }
  // The positions past the named ones are mixed: 14, 17 and 18 hold the no-op, while 15 and 16,
  // checked last, must be null.
  for (std::size_t position : {14, 17, 18}) {
    EXPECT_EQ(table_[position], Export("VwDoSpecial")) << "position " << position;
  }
  for (std::size_t position = 19; position < table_.size(); ++position) {
    EXPECT_EQ(table_[position], nullptr) << "position " << position;
  }
  EXPECT_EQ(table_[15], nullptr);
  EXPECT_EQ(table_[16], nullptr);
}

TEST_F(LoadedDll, AnswersInfoItemsThroughGetProcAddress) {
  auto getInfo = reinterpret_cast<decltype(&VwGetInfo)>(Export("VwGetInfo"));
  ASSERT_NE(getInfo, nullptr);
  uint16_t saveBlockSize = 0;
  uint16_t formatId = 0;
  uint32_t agreedValue = 0;
  EXPECT_EQ(getInfo(&saveBlockSize, 1), 1);
  EXPECT_EQ(getInfo(&formatId, 7), 1);
  EXPECT_EQ(getInfo(&agreedValue, 12), 1);
  EXPECT_EQ(saveBlockSize, IMFILTER_SAVE_BLOCK_SIZE);
  EXPECT_EQ(formatId, IMFILTER_FORMAT_ID);
  EXPECT_EQ(agreedValue, IMFILTER_INFO_ITEM12_VALUE);
  // A pattern no answer is expected to leave behind: a refused item must return 0 and write
  // nothing.
  uint32_t untouched = 0xA5A5A5A5u;
  EXPECT_EQ(getInfo(&untouched, 14), 0);
  EXPECT_EQ(untouched, 0xA5A5A5A5u);
}

TEST_F(LoadedDll, ConvertsAnArchiveExactlyAsTheLinkedFilter) {
  const EntryPoints dll(table_.data());
  const ArchiveBuilder archive = SampleArchive();
  // More than 4096 bytes means at least three blocks, so the conversion has to carry on across
  // block boundaries.
  ASSERT_GT(archive.size(), 2 * kStreamBlockSize);
  DllSession loaded(dll, archive);
  FilterSession linked(archive);
  EXPECT_EQ(loaded.openResult, 0);
  const std::string transcript = loaded.ReadAll();
  EXPECT_EQ(transcript, linked.ReadAll());
  // Equal transcripts could share a mistake, so one paragraph is also pinned as text: the first
  // message, at 3600 seconds, reads 1:00:00 AM.
  EXPECT_NE(transcript.find("{99:28,0,2,0}me (1:00:00 AM GMT): {99:28,0,1,0}hi{5:1,0}"),
            std::string::npos);
  EXPECT_EQ(loaded.host.endBreaks, 1);
}

TEST_F(LoadedDll, SavedPositionReadsTheSameParagraphsAgain) {
  const EntryPoints dll(table_.data());
  DllSession session(dll, SampleArchive());
  session.ReadParagraphs(3);
  // The position must be noted by streamTell before getData copies it out, and put back by setData
  // before streamSeek acts on it. Paragraphs four to seven are then read twice.
  dll.streamTell(session.stream, session.proc);
  uint8_t saved[IMFILTER_SAVE_BLOCK_SIZE];
  dll.getData(saved, session.proc);
  const std::string first = session.ReadParagraphs(4);
  dll.setData(saved, session.proc);
  EXPECT_EQ(dll.streamSeek(session.stream, session.proc), 0);
  EXPECT_EQ(session.ReadParagraphs(4), first);
}

TEST_F(LoadedDll, DocumentBlocksComeFromTheProcessHeap) {
  const EntryPoints dll(table_.data());
  DllSession session(dll, SampleArchive());
  const HANDLE heap = GetProcessHeap();
  // Given a block, HeapValidate succeeds only if it is a valid block of that heap, so one from
  // another heap fails here.
  EXPECT_TRUE(HeapValidate(heap, 0, session.proc));
  EXPECT_GE(HeapSize(heap, 0, session.proc), sizeof(FilterProc));
  EXPECT_TRUE(HeapValidate(heap, 0, session.stream));
  EXPECT_EQ(session.proc->ownAddress, session.proc);
}

TEST(DllLifetime, LoadsAgainAndSeesThreadsComeAndGo) {
  // Each thread that starts and ends while the library is loaded notifies its entry point.
  for (int round = 0; round < 2; ++round) {
    const HMODULE module = LoadLibraryA(DllPath().c_str());
    ASSERT_NE(module, nullptr);
    std::thread worker([module] { EXPECT_NE(GetProcAddress(module, "VwGetInfo"), nullptr); });
    // The thread has to end before FreeLibrary, or its exit might not reach the library's entry
    // point.
    worker.join();
    EXPECT_TRUE(FreeLibrary(module));
  }
}

}  // namespace
}  // namespace imfilter::testing
