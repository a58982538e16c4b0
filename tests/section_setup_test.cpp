// SPDX-License-Identifier: Apache-2.0
// VwStreamSection: the four style definitions between routines 18 and 90, then the reading
// state (stream, key cursor, header flag, key length).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_transcripts.h"
#include "filter_session.h"

namespace imfilter::testing {
namespace {

// A document driven by hand up to VwStreamOpen, so that the first VwStreamSection is seen.
struct OpenedDocument {
  explicit OpenedDocument(const std::string& path) : file({}, path) {
    proc = VwAllocProc();
    VwLocalUp(file.host(), &stream, proc);
    VwStreamOpen(stream, 0, 0, 0, proc);
  }
  ~OpenedDocument() {
    HostFile* returned = nullptr;
    VwLocalDown(stream, &returned);
    VwFreeProc(proc);
  }
  OpenedDocument(const OpenedDocument&) = delete;
  OpenedDocument& operator=(const OpenedDocument&) = delete;

  MemoryFile file;
  FilterProc* proc = nullptr;
  LocalStream* stream = nullptr;
};

TEST(SectionSetup, DefinesFourStylesInExactlyTwentyThreeCalls) {
  OpenedDocument document(ArchivePath("buddy", "me"));
  RecordingHost host;
  host.Install(document.proc);

  EXPECT_EQ(VwStreamSection(document.stream, document.proc), 0);
  EXPECT_EQ(host.transcript, kSectionTranscript);
  ASSERT_EQ(host.calls.size(), 23u);
  for (const RoutineCall& call : host.calls) {
    EXPECT_EQ(call.user1, RecordingHost::Low(&host)) << "routine " << call.number;
    EXPECT_EQ(call.user2, RecordingHost::High(&host)) << "routine " << call.number;
  }
}

TEST(SectionSetup, WorksWithNoRoutineInstalled) {
  OpenedDocument document(ArchivePath("buddy", "me"));
  SaveBlock& block = document.proc->saveBlock;
  block.position = 0x12345678;
  block.keyCursor = 5;
  block.headerWritten = 9;

  EXPECT_EQ(VwStreamSection(document.stream, document.proc), 0);
  EXPECT_EQ(document.proc->readStream, document.stream);
  EXPECT_EQ(block.keyCursor, 0);
  EXPECT_EQ(block.headerWritten, 0u);
  EXPECT_EQ(block.position, 0x12345678u);
  EXPECT_EQ(document.proc->keyLength, 2);
}

TEST(SectionSetup, KeyLengthIsTheLengthOfTheLocalUserId) {
  const std::string thirtyTwo = "abcdefghijklmnopqrstuvwxyz012345";
  const struct {
    std::string path;
    uint16_t keyLength;
  } rows[] = {
      {"C:\\x\\buddy\\20070315-.dat", 0},
      {"C:\\x\\buddy\\20070315-me.dat", 2},
      {"C:\\x\\buddy\\20070315-" + thirtyTwo + ".dat", 32},
      {"C:\\x\\buddy\\20070315-" + thirtyTwo + "6789.dat", 32},
      {"C:\\x\\notes.dat", 15},  // "Unknown Host ID"
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    FilterSession session(std::vector<uint8_t>{}, row.path);
    EXPECT_EQ(session.proc->keyLength, row.keyLength);
  }
}

// Records are read from the stream given to VwStreamSection, whatever stream VwStreamOpen took
// the path from and whatever stream VwStreamRead is handed.
TEST(SectionSetup, RecordsComeFromTheSectionStream) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "hi");
  MemoryFile pathFile({}, ArchivePath("buddy", "me"));
  MemoryFile dataFile(archive.bytes(), "");
  FilterProc* proc = VwAllocProc();
  LocalStream* pathStream = nullptr;
  LocalStream* dataStream = nullptr;
  VwLocalUp(pathFile.host(), &pathStream, proc);
  VwLocalUp(dataFile.host(), &dataStream, proc);
  RecordingHost host;
  host.Install(proc);
  ASSERT_EQ(VwStreamOpen(pathStream, 0, 0, 0, proc), 0);
  VwStreamSection(dataStream, proc);
  host.Clear();

  EXPECT_EQ(VwStreamRead(nullptr, proc), 0);
  EXPECT_EQ(host.Take(),
            DefaultHeaderTranscript() + "{99:28,0,2,0}me (1:00:00 AM GMT): {99:28,0,1,0}hi{5:1,0}");
  EXPECT_EQ(VwStreamRead(pathStream, proc), 0);
  EXPECT_EQ(host.Take(), "{5:2,0}");
  EXPECT_EQ(pathFile.calls.reads, 0);

  HostFile* returned = nullptr;
  VwLocalDown(pathStream, &returned);
  VwLocalDown(dataStream, &returned);
  VwFreeProc(proc);
}

// A second setup in the middle of a document repeats every call and resets the header flag,
// but leaves the saved position and the stream where they are: the header is written again
// and reading goes on with the next record.
TEST(SectionSetup, SecondCallRepeatsEverythingWithoutMovingTheStream) {
  ArchiveBuilder archive("me");
  archive.Message(3600, 6, 0, "one").Message(3600, 6, 0, "two");
  FilterSession session(archive);
  const std::string paragraph = "{99:28,0,2,0}me (1:00:00 AM GMT): {99:28,0,1,0}";
  ASSERT_EQ(session.ReadOnce(), DefaultHeaderTranscript() + paragraph + "one{5:1,0}");

  session.proc->saveBlock.position = 0xDEADBEEF;
  const FileCalls before = session.file.calls;
  EXPECT_EQ(VwStreamSection(session.stream, session.proc), 0);
  EXPECT_EQ(session.host.Take(), kSectionTranscript);
  EXPECT_EQ(session.proc->saveBlock.position, 0xDEADBEEFu);
  EXPECT_EQ(session.file.calls.reads, before.reads);
  EXPECT_EQ(session.file.calls.seeks, before.seeks);
  EXPECT_EQ(session.file.calls.tells, before.tells);

  EXPECT_EQ(session.ReadOnce(), DefaultHeaderTranscript() + paragraph + "two{5:1,0}");
}

}  // namespace
}  // namespace imfilter::testing
