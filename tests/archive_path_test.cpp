// SPDX-License-Identifier: Apache-2.0
// VwStreamOpen: the local user id, the partner's name and the date taken from the archive's
// path name, <...>/<partner>/<YYYYMMDD>-<local user id>.<ext>.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter_session.h"

namespace imfilter::testing {
namespace {

constexpr int16_t kNoUserId = IMFILTER_OPEN_NO_USER_ID;
const std::string kUnknown = "Unknown Host ID";

// A text field up to its NUL, never past the field.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Every byte of a field, NUL and all: a date field either holds its characters and a NUL or,
// never written, zero bytes only.
template <std::size_t N>
std::string Bytes(const char (&field)[N]) {
  return std::string(field, N);
}

std::string Terminated(const std::string& text) { return text + std::string(1, '\0'); }

struct Date {
  std::string year, month, day;
};
const Date kNoDate{"0000", "00", "00"};

// Reopens the session's document over another path name. The three middle arguments carry
// nothing; they are given non-zero values to show that.
int16_t Reopen(FilterSession& session, const std::string& path) {
  session.file.path = path;
  return VwStreamOpen(session.stream, 0xFFFFFFFF, 7, 1, session.proc);
}

void ExpectDate(const FilterProc& proc, const Date& date) {
  EXPECT_EQ(Bytes(proc.archiveYear), Terminated(date.year));
  EXPECT_EQ(Bytes(proc.archiveMonth), Terminated(date.month));
  EXPECT_EQ(Bytes(proc.archiveDay), Terminated(date.day));
}

void ExpectDateNeverWritten(const FilterProc& proc) {
  EXPECT_EQ(Bytes(proc.archiveYear), std::string(sizeof proc.archiveYear, '\0'));
  EXPECT_EQ(Bytes(proc.archiveMonth), std::string(sizeof proc.archiveMonth, '\0'));
  EXPECT_EQ(Bytes(proc.archiveDay), std::string(sizeof proc.archiveDay, '\0'));
}

struct PathCase {
  std::string path;
  int16_t result;
  std::string userId;
  std::string peerName;
  Date date;
};

const std::string kForty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";

std::vector<PathCase> PathCases() {
  const Date march15{"2007", "03", "15"};
  return {
      {"C:\\x\\buddy\\20070315-me.dat", 0, "me", "buddy", march15},
      {"C:/x/buddy/20070315-me.dat", 0, "me", "buddy", march15},
      // 13 characters: the '-' stands right before the extension, so the id is empty.
      {"20070315-.dat", 0, "", "", march15},
      // An id with a '-' is cut at its last '-'; the eight characters before it are the date,
      // digits or not.
      {"20070315-ab-cd.dat", 0, "cd", "", {"7031", "5-", "ab"}},
      {"C:\\x\\buddy\\20070315-ab-cd.dat", 0, "cd", "", {"7031", "5-", "ab"}},
      // No '-' at all: no id, an all-zero date, and no partner in front of the stopping point.
      {"C:\\x\\notes.dat", kNoUserId, kUnknown, "", kNoDate},
      // Without a '-' the partner step still looks before the scan's stopping point.
      {"C:\\buddy\\\\notes.dat", kNoUserId, kUnknown, "buddy", kNoDate},
      // The id's scan stops at a separator inside what would be the id.
      {"C:\\x\\buddy\\20070315-m/e.dat", kNoUserId, kUnknown, "", kNoDate},
      // A '-' at index 7 or lower leaves no room for a date.
      {"2007031-me.dat", 0, "me", "", kNoDate},
      {"abc-someone.dat", 0, "someone", "", kNoDate},
      // The scan ends at index 0 without testing it there; the '-' is still found there.
      {"-abcdefgh.dat", 0, "abcdefgh", "", kNoDate},
      {"\\abcdefgh.dat", kNoUserId, kUnknown, "", kNoDate},
      // Partner folder names: the last 32 characters of a longer one, a 32-character one whole.
      {"C:\\x\\" + kForty + "\\20070315-me.dat", 0, "me", kForty.substr(8), march15},
      {"C:\\x\\" + kForty.substr(0, 33) + "\\20070315-me.dat", 0, "me", kForty.substr(1, 32),
       march15},
      {"C:\\x\\" + kForty.substr(0, 32) + "\\20070315-me.dat", 0, "me", kForty.substr(0, 32),
       march15},
      // Relative paths, and a separator in front.
      {"buddy\\20070315-me.dat", 0, "me", "buddy", march15},
      {"buddy/20070315-me.dat", 0, "me", "buddy", march15},
      {"\\buddy\\20070315-me.dat", 0, "me", "buddy", march15},
      {"\\20070315-me.dat", 0, "me", "", march15},
      {"x\\20070315-me.dat", 0, "me", "x", march15},
      // Two separators in a row: the folder name between them is empty.
      {"C:\\buddy\\\\20070315-me.dat", 0, "me", "", march15},
      {"20070315-me.dat", 0, "me", "", march15},
      // An id longer than the field keeps its first 32 characters.
      {"C:\\x\\buddy\\20070315-" + kForty + ".dat", 0, kForty.substr(0, 32), "buddy", march15},
      {"C:\\x\\buddy\\20070315-" + kForty.substr(0, 33) + ".dat", 0, kForty.substr(0, 32), "buddy",
       march15},
      {"C:\\x\\buddy\\20070315-" + kForty.substr(0, 32) + ".dat", 0, kForty.substr(0, 32), "buddy",
       march15},
      // Characters are bytes, whatever their value.
      {"C:\\x\\b\xE9\\20070315-\xE9.dat", 0, "\xE9", "b\xE9", march15},
  };
}

TEST(ArchivePath, TakesIdPartnerAndDateFromThePathName) {
  for (const PathCase& row : PathCases()) {
    SCOPED_TRACE(row.path);
    FilterSession session(std::vector<uint8_t>{}, row.path);
    EXPECT_EQ(session.openResult, row.result);
    EXPECT_EQ(Text(session.proc->localUserId), row.userId);
    EXPECT_EQ(Text(session.proc->peerName), row.peerName);
    ExpectDate(*session.proc, row.date);
  }
}

TEST(ArchivePath, PathShorterThanThirteenGivesNoIdAndLeavesTheDateUnwritten) {
  for (const std::string path : {"0070315-.dat", "a.dat", ""}) {
    SCOPED_TRACE(path);
    FilterSession session(std::vector<uint8_t>{}, path);
    EXPECT_EQ(session.openResult, kNoUserId);
    EXPECT_EQ(Text(session.proc->localUserId), kUnknown);
    EXPECT_EQ(Text(session.proc->peerName), "");
    ExpectDateNeverWritten(*session.proc);
  }
}

// A second call writes every field again, except the date when the path is too short to be
// taken apart: the date then stays what the earlier call left.
TEST(ArchivePath, ReopeningRewritesFieldsButAShortPathKeepsTheEarlierDate) {
  FilterSession session(std::vector<uint8_t>{}, "C:\\x\\buddy\\20070315-me.dat");
  ASSERT_EQ(session.openResult, 0);

  EXPECT_EQ(Reopen(session, "C:\\y\\pal\\19991231-you.dat"), 0);
  EXPECT_EQ(Text(session.proc->localUserId), "you");
  EXPECT_EQ(Text(session.proc->peerName), "pal");
  ExpectDate(*session.proc, {"1999", "12", "31"});

  EXPECT_EQ(Reopen(session, "0070315-.dat"), kNoUserId);
  EXPECT_EQ(Text(session.proc->localUserId), kUnknown);
  EXPECT_EQ(Text(session.proc->peerName), "");
  ExpectDate(*session.proc, {"1999", "12", "31"});

  EXPECT_EQ(Reopen(session, "C:\\x\\notes.dat"), kNoUserId);
  ExpectDate(*session.proc, kNoDate);
}

// A host whose info call fails leaves the path buffer as the filter prepared it: empty. The
// call before it, made the same way, leaves a good path behind in memory that a buffer which
// was not cleared would likely still hold.
TEST(ArchivePath, FailedInfoCallReadsAsAnEmptyPath) {
  FilterSession session(std::vector<uint8_t>{}, "");
  ASSERT_EQ(Reopen(session, "C:\\x\\buddy\\20070315-me.dat"), 0);
  session.file.failInfo = true;
  EXPECT_EQ(Reopen(session, "C:\\y\\pal\\19991231-you.dat"), kNoUserId);
  EXPECT_EQ(Text(session.proc->localUserId), kUnknown);
  EXPECT_EQ(Text(session.proc->peerName), "");
  ExpectDate(*session.proc, {"2007", "03", "15"});

  FilterSession fresh(std::vector<uint8_t>{}, "");
  fresh.file.failInfo = true;
  EXPECT_EQ(Reopen(fresh, "C:\\x\\buddy\\20070315-me.dat"), kNoUserId);
  ExpectDateNeverWritten(*fresh.proc);
}

// The host fills all 1024 bytes with a 31-character pattern and no terminator. The first 1023
// characters are 33 whole copies, ending in ".dat"; the 1024th would be a separator.
TEST(ArchivePath, PathWithoutTerminatorReadsAsItsFirst1023Characters) {
  const std::string pattern = "\\buddy\\20070315-abcdefghijk.dat";
  ASSERT_EQ(pattern.size() * 33, std::size_t{IMFILTER_PATH_BUFFER_SIZE - 1});
  FilterSession session(std::vector<uint8_t>{}, "");
  session.file.pathUnterminated = true;
  EXPECT_EQ(Reopen(session, pattern), 0);
  EXPECT_EQ(Text(session.proc->localUserId), "abcdefghijk");
  EXPECT_EQ(Text(session.proc->peerName), "buddy");
  ExpectDate(*session.proc, {"2007", "03", "15"});
}

// Opening asks the host for the path and for nothing else: no byte of the archive is read
// and no output routine is called.
TEST(ArchivePath, OpenAsksOnlyForThePathName) {
  FilterSession session(std::vector<uint8_t>{1, 2, 3, 4}, "");
  const FileCalls before = session.file.calls;
  EXPECT_EQ(Reopen(session, "C:\\x\\buddy\\20070315-me.dat"), 0);
  EXPECT_EQ(session.file.calls.infos, before.infos + 1);
  EXPECT_EQ(session.file.calls.reads, before.reads);
  EXPECT_EQ(session.file.calls.seeks, before.seeks);
  EXPECT_EQ(session.file.calls.tells, before.tells);
  EXPECT_EQ(session.host.transcript, "");
  EXPECT_EQ(session.proc->openStream, session.stream);
}

}  // namespace
}  // namespace imfilter::testing
