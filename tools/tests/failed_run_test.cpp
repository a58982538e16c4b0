// SPDX-License-Identifier: Apache-2.0
// A run that fails leaves nothing under an output's final name that would read as an answer:
// not the output of an input that could not be read, not an empty timeline, report, carve or
// case when nothing could be read, and no half-written file (nor its temporary) when a write
// fails. Every command, through an input it cannot read and through a write the system refuses
// (a file size limit).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "host_test_support.h"
#include "named_cases.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;

constexpr uint32_t kMorning = 1173949200;  // 2007-03-15T09:00:00Z
constexpr int kFailure = 1;
constexpr int kUsage = 2;
// Bytes any one file of the run may have: enough for what it prints, far too few for any
// output of the archive below.
constexpr const char* kFileSizeLimit = "--fsize=4096";
constexpr const char* kPrlimit = "/usr/bin/prlimit";

std::vector<uint8_t> LongConversation() {
  ArchiveBuilder archive("alice");
  for (uint32_t i = 0; i < 400; ++i) {
    archive.Message(kMorning + i * 30, kMessageKind, i % 2,
                    "Message number " + std::to_string(i) + " about the shipment and the invoice.");
  }
  return archive.bytes();
}

std::set<fs::path> FilesBelow(const fs::path& root) {
  std::set<fs::path> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root));
  }
  return files;
}

// Where one case runs: a profile whose only archive is unreadable (a named pipe under an
// archive's name), a sound profile, a case of it, and a folder for the outputs.
struct Places {
  fs::path unreadableProfile;
  fs::path unreadableArchive;
  fs::path profile;
  fs::path archive;
  fs::path caseFile;
  fs::path out;
};

struct FailedRunCase {
  const char* what;
  bool limitFileSize;  // run under kFileSizeLimit
  std::function<std::vector<std::string>(const Places&)> arguments;
  int exitCode;
  std::set<fs::path> left;  // what may stand in the output folder afterwards
};

void PrintTo(const FailedRunCase& c, std::ostream* out) { *out << c.what; }

std::vector<FailedRunCase> Cases() {
  // What batch writes however its archives fared: the records that list each failure.
  const std::set<fs::path> batchRecords{"batch/index.html", "batch/manifest.json",
                                        "batch/SHA256SUMS"};
  const auto out = [](const Places& p, const char* name) { return (p.out / name).string(); };
  return {
      {"convert of an unreadable archive",
       false,
       [=](const Places& p) {
         return std::vector<std::string>{"convert", p.unreadableArchive.string(), "-o",
                                         out(p, "document.html")};
       },
       kFailure,
       {}},
      {"batch of a profile whose archive is unreadable", false,
       [=](const Places& p) {
         return std::vector<std::string>{"batch", p.unreadableProfile.string(), "-o",
                                         out(p, "batch")};
       },
       kFailure, batchRecords},
      {"timeline of a profile whose archive is unreadable",
       false,
       [=](const Places& p) {
         return std::vector<std::string>{"timeline", p.unreadableProfile.string(), "-o",
                                         out(p, "timeline.jsonl")};
       },
       kFailure,
       {}},
      {"timeline of an unreadable archive",
       false,
       [=](const Places& p) {
         return std::vector<std::string>{"timeline", p.unreadableArchive.string(), "-o",
                                         out(p, "timeline.jsonl")};
       },
       kFailure,
       {}},
      {"index of a profile whose archive is unreadable",
       false,
       [=](const Places& p) {
         return std::vector<std::string>{"index", p.unreadableProfile.string(), "-o",
                                         out(p, "new.sqlite")};
       },
       kFailure,
       {}},
      {"report of a profile whose archive is unreadable",
       false,
       [=](const Places& p) {
         return std::vector<std::string>{"report", p.unreadableProfile.string(), "-o",
                                         out(p, "report.html")};
       },
       kFailure,
       {}},
      {"search of what is not a case",
       false,
       [=](const Places& p) {
         return std::vector<std::string>{"search", p.archive.string(), "invoice", "-o",
                                         out(p, "hits.txt")};
       },
       kUsage,
       {}},
      {"carve of a folder",
       false,
       [=](const Places& p) {
         return std::vector<std::string>{"carve", p.out.string(), "-o", out(p, "carved.jsonl")};
       },
       kFailure,
       {}},
      {"convert, a write refused",
       true,
       [=](const Places& p) {
         return std::vector<std::string>{"convert", p.archive.string(), "-o",
                                         out(p, "document.html")};
       },
       kFailure,
       {}},
      {"batch, a document's write refused", true,
       [=](const Places& p) {
         return std::vector<std::string>{"batch", p.profile.string(), "-o", out(p, "batch"), "-q"};
       },
       kFailure, batchRecords},
      {"timeline, a write refused",
       true,
       [=](const Places& p) {
         return std::vector<std::string>{"timeline", p.profile.string(), "-o",
                                         out(p, "timeline.jsonl")};
       },
       kFailure,
       {}},
      {"index into a new case, a write refused",
       true,
       [=](const Places& p) {
         return std::vector<std::string>{"index", p.profile.string(), "-o", out(p, "new.sqlite")};
       },
       kFailure,
       {}},
      {"report, a write refused",
       true,
       [=](const Places& p) {
         return std::vector<std::string>{"report", p.profile.string(), "-o", out(p, "report.html")};
       },
       kFailure,
       {}},
      {"search -o, a write refused",
       true,
       [=](const Places& p) {
         return std::vector<std::string>{"search",           p.caseFile.string(), "invoice", "-o",
                                         out(p, "hits.txt"), "--limit",           "1000"};
       },
       kFailure,
       {}},
      {"carve, a write refused",
       true,
       [=](const Places& p) {
         return std::vector<std::string>{"carve", p.archive.string(), "-o", out(p, "carved.jsonl")};
       },
       kFailure,
       {}},
  };
}

class FailedRunTest : public ::testing::TestWithParam<FailedRunCase> {
 protected:
  FailedRunTest() {
    places_.unreadableProfile = unreadable_.path();
    places_.unreadableArchive =
        unreadable_.path() / "Archive" / "Messages" / "bob" / "20070315-alice.dat";
    fs::create_directories(places_.unreadableArchive.parent_path());
    mkfifo(places_.unreadableArchive.c_str(), 0600);
    places_.profile = profile_.path();
    places_.archive = profile_.WriteArchive(LongConversation(), "bob", "alice");
    places_.caseFile = cases_.path() / "case.sqlite";
    const ToolRun indexed =
        RunImarchive({"index", places_.profile.string(), "-o", places_.caseFile.string()});
    EXPECT_EQ(indexed.exitCode, 0) << indexed.err;
    places_.out = outputs_.path();
  }

  ScratchFolder unreadable_;
  ScratchFolder profile_;
  ScratchFolder cases_;
  ScratchFolder outputs_;
  Places places_;
};

TEST_P(FailedRunTest, LeavesNoOutputUnderItsFinalName) {
  const FailedRunCase& c = GetParam();
  std::vector<std::string> arguments = c.arguments(places_);
  const ToolRun run = [&] {
    if (!c.limitFileSize) return RunImarchive(arguments);
    arguments.insert(arguments.begin(), {kFileSizeLimit, IMARCHIVE_PATH});
    return RunProgram(kPrlimit, arguments);
  }();
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err, "") << "a failure is named";
  EXPECT_EQ(FilesBelow(places_.out), c.left) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, FailedRunTest, ::testing::ValuesIn(Cases()), NamedByWhat());

}  // namespace
}  // namespace imarchive::testing
