// SPDX-License-Identifier: Apache-2.0
// Every command's exit status in the situations each status means, run as a user runs the
// program: the same status has the same meaning in every command (base/exit_status.h).
#include "base/exit_status.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;

struct ExitCase {
  const char* situation;
  std::vector<std::string> arguments;
  int exitCode;
};

class ExitStatus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder();
    const ToolRun run = RunImarchive({"index", Profile(), "-o", CasePath()});
    ASSERT_EQ(run.exitCode, kExitSuccess) << run.err;
    // A case whose messages are gone: it opens as a case index, but no search can read it.
    fs::copy_file(CasePath(), BrokenCasePath());
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(BrokenCasePath().c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, "DROP TABLE message_words", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(connection);
    sqlite3_close(connection);
    // A case whose messages are gone.
    fs::copy_file(CasePath(), Scratch("no-messages.sqlite"));
    ASSERT_EQ(sqlite3_open(Scratch("no-messages.sqlite").c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, "DROP TABLE messages", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection);
    sqlite3_close(connection);
    // A profile whose one archive ends in bytes that make no record: an anomaly.
    ArchiveBuilder damaged("alice");
    damaged.Message(kNoon, kMessageKind, 0, "hello").Raw("JUNKJUNKJU");
    damagedProfile_ = new ScratchFolder();
    damagedArchive_ = damagedProfile_->WriteArchive(damaged.bytes(), "bob", "alice").string();
    // An image of bytes that hold no record.
    std::ofstream(Scratch("noise.img"), std::ios::binary) << std::string(4096, 'x');
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
    delete damagedProfile_;
    damagedProfile_ = nullptr;
  }
  static std::string DamagedProfile() { return damagedProfile_->path().string(); }
  static std::string Scratch(const char* name) { return (scratch_->path() / name).string(); }
  static std::string Profile() { return (SamplesFolder() / "alice").string(); }
  static std::string CasePath() { return Scratch("case.sqlite"); }
  static std::string BrokenCasePath() { return Scratch("broken.sqlite"); }
  // An output in a folder that does not exist: it cannot be written.
  static std::string Unwritable() { return Scratch("no-such-folder/out"); }
  static constexpr uint32_t kNoon = 1173960000;  // 2007-03-15T12:00:00Z
  static ScratchFolder* scratch_;
  static ScratchFolder* damagedProfile_;
  static std::string damagedArchive_;
};

ScratchFolder* ExitStatus::scratch_ = nullptr;
ScratchFolder* ExitStatus::damagedProfile_ = nullptr;
std::string ExitStatus::damagedArchive_;

TEST_F(ExitStatus, OneMeaningInEveryCommand) {
  const std::string archive = SampleArchive().string();
  const std::vector<ExitCase> cases = {
      // 0: everything read and written, nothing to flag; finding nothing is no failure.
      {"convert an archive", {"convert", archive, "-o", Scratch("bob.txt")}, kExitSuccess},
      {"the timeline of a profile",
       {"timeline", Profile(), "-o", Scratch("t.jsonl")},
       kExitSuccess},
      {"a search with hits", {"search", CasePath(), "cafe"}, kExitSuccess},
      {"a search that finds nothing", {"search", CasePath(), "zebra"}, kExitSuccess},
      {"a report of a case", {"report", CasePath(), "-o", Scratch("r.html")}, kExitSuccess},
      {"a carve that finds nothing", {"carve", Scratch("noise.img")}, kExitSuccess},
      {"the help", {"--help"}, kExitSuccess},
      // 1: something could not be read or written.
      {"convert a missing archive", {"convert", Scratch("missing.dat")}, kExitFailure},
      {"convert to an output that cannot be written",
       {"convert", archive, "-o", Unwritable()},
       kExitFailure},
      {"the timeline into an output that cannot be written",
       {"timeline", Profile(), "-o", Unwritable()},
       kExitFailure},
      // A case that lacks a table of its version is no case index as imarchive makes it.
      {"search a case with a table missing", {"search", BrokenCasePath(), "cafe"}, kExitUsage},
      {"a report of a case with a table missing",
       {"report", Scratch("no-messages.sqlite"), "-o", Scratch("r2.html")},
       kExitUsage},
      {"search into an output that cannot be written",
       {"search", CasePath(), "cafe", "-o", Unwritable()},
       kExitFailure},
      {"carve a missing image", {"carve", Scratch("missing.img")}, kExitFailure},
      {"carve into an output that cannot be written",
       {"carve", Scratch("noise.img"), "-o", Unwritable()},
       kExitFailure},
      {"a report into an output that cannot be written",
       {"report", CasePath(), "-o", Unwritable() + ".html"},
       kExitFailure},
      // 3: everything read, but anomalies found (or files skipped).
      {"convert an archive with an anomaly",
       {"convert", damagedArchive_, "-o", Scratch("damaged.txt")},
       kExitAnomalies},
      {"the timeline of a profile with an anomaly",
       {"timeline", DamagedProfile(), "-o", Scratch("damaged.jsonl")},
       kExitAnomalies},
      {"a batch of a profile with an anomaly",
       {"batch", DamagedProfile(), "-o", Scratch("damaged-batch"), "-q"},
       kExitAnomalies},
      // 2: the command line is wrong.
      {"an unknown command", {"unconvert", archive}, kExitUsage},
      {"an unknown option", {"convert", archive, "--bogus"}, kExitUsage},
      {"a date that is no date", {"timeline", Profile(), "--since", "never"}, kExitUsage},
      {"a profile that is none", {"batch", Scratch("missing"), "-o", Scratch("b")}, kExitUsage},
      {"a query that is no query", {"search", CasePath(), "\"unbalanced"}, kExitUsage},
      {"a case index that is none", {"search", archive, "cafe"}, kExitUsage},
      {"a missing case index", {"search", Scratch("none.sqlite"), "cafe"}, kExitUsage},
      {"a report inside the profile",
       {"report", Profile(), "-o", (SamplesFolder() / "alice/r.html").string()},
       kExitUsage},
      {"carve with a bad user id", {"carve", Scratch("noise.img"), "--user", "a-b"}, kExitUsage},
  };
  for (const ExitCase& c : cases) {
    const ToolRun run = RunImarchive(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.situation << ": " << run.err;
    // What could not be read or written, and what is wrong with the command line, is named.
    if (c.exitCode == kExitFailure || c.exitCode == kExitUsage) {
      EXPECT_FALSE(run.err.empty()) << c.situation;
    }
  }
}

}  // namespace
}  // namespace imarchive::testing
