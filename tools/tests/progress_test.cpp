// SPDX-License-Identifier: Apache-2.0
// Feedback on long work: index, timeline and report draw a progress bar on a terminal (never
// into a pipe, and never over output written to the terminal itself), and name each skipped
// file once per run, with their count once at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
constexpr const char* kBar = "\r\x1b[K[########################] 3/3 files";
constexpr const char* kCount = "imarchive: 2 files skipped (named above)";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct ProgressCase {
  const char* what;
  std::vector<std::string> arguments;  // PROFILE, CASE and OUT stand for the places
  bool bar;                            // drawn on a terminal
  bool skippedNamed;                   // the skipped files named, and counted
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.what; }

std::vector<ProgressCase> Cases() {
  return {
      {"index", {"index", "PROFILE", "-o", "OUT/new.sqlite"}, true, true},
      {"index of one profile given twice",
       {"index", "PROFILE", "PROFILE/.", "-o", "OUT/new.sqlite"},
       true,
       true},
      {"index, quiet", {"index", "PROFILE", "-o", "OUT/new.sqlite", "-q"}, false, true},
      {"timeline into a file", {"timeline", "PROFILE", "-o", "OUT/timeline.jsonl"}, true, true},
      {"timeline onto the terminal", {"timeline", "PROFILE"}, false, true},
      {"report of a profile", {"report", "PROFILE", "-o", "OUT/report.html"}, true, true},
      {"report of a case", {"report", "CASE", "-o", "OUT/report.html"}, true, false},
  };
}

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {
 protected:
  ProgressTest() {
    for (uint32_t day = 0; day < 3; ++day) {
      ArchiveBuilder archive("alice");
      archive.Message(kMorning + day * 86400, kMessageKind, 0, "good morning");
      profile_.WriteArchive(archive.bytes(), "bob", "alice", "2007031" + std::to_string(5 + day));
    }
    const fs::path bob = profile_.path() / "Archive" / "Messages" / "bob";
    std::ofstream(bob / "notes.txt") << "not an archive";
    std::ofstream(profile_.path() / "Archive" / "readme.txt") << "nor this";
    caseFile_ = outputs_.path() / "case.sqlite";
    EXPECT_EQ(RunImarchive({"index", profile_.path().string(), "-o", caseFile_.string()}).exitCode,
              3);
  }

  std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
      for (const auto& [name, place] :
           {std::pair<std::string, std::string>{"PROFILE", profile_.path().string()},
            {"CASE", caseFile_.string()},
            {"OUT", (outputs_.path() / "out").string()}}) {
        if (argument.starts_with(name)) argument = place + argument.substr(name.size());
      }
    }
    fs::create_directories(outputs_.path() / "out");
    return arguments;
  }

  ScratchFolder profile_;
  ScratchFolder outputs_;
  fs::path caseFile_;
};

TEST_P(ProgressTest, DrawsABarOnATerminalOnlyAndNamesEachSkippedFileOnce) {
  const ProgressCase& c = GetParam();
  const ToolRun piped = RunImarchive(Arguments());
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << "a progress bar into a pipe";
  const std::size_t named = c.skippedNamed ? 1 : 0;
  EXPECT_EQ(Occurrences(piped.err, "skipped Archive/Messages/bob/notes.txt: "), named) << piped.err;
  EXPECT_EQ(Occurrences(piped.err, "skipped Archive/readme.txt: "), named) << piped.err;
  // The count closes what the run says.
  const bool counted = piped.err.ends_with(std::string(kCount) + "\n");
  EXPECT_EQ(counted, c.skippedNamed) << piped.err;
  EXPECT_EQ(Occurrences(piped.err, kCount), named) << piped.err;

  fs::remove_all(outputs_.path() / "out");
  const ToolRun shown = RunImarchiveInTerminal(Arguments());
  EXPECT_EQ(shown.out.find(kBar) != std::string::npos, c.bar) << shown.out;
  EXPECT_EQ(shown.out.find("\x1b[K") != std::string::npos, c.bar) << shown.out;
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgressTest, ::testing::ValuesIn(Cases()), NamedByWhat());

}  // namespace
}  // namespace imarchive::testing
