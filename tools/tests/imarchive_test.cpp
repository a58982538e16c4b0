// SPDX-License-Identifier: Apache-2.0
// imarchive end to end: exit codes, what it says when it cannot convert, and each format
// written for the sample conversation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "host_test_support.h"
#include "imfilter/host/filter_host.h"
#include "imfilter/host/trace_writer.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

using imfilter::host::testing::ScratchFolder;

// Paths a test case can name: things that exist but are no archive, and places to write.
struct Places {
  std::string missing;      // no such file
  std::string folder;       // a directory
  std::string fifo;         // a named pipe, which root cannot read as an archive either
  std::string throughFile;  // a path whose "folder" is a regular file
  std::string copy;         // a copy of the sample archive
  std::string nowhere;      // an output in a folder that does not exist
};

class ImarchiveTest : public ::testing::Test {
 protected:
  ImarchiveTest() {
    const std::filesystem::path root = scratch_.path();
    places_.missing = (root / "missing" / "20070315-alice.dat").string();
    places_.folder = root.string();
    places_.fifo = (root / "20070315-alice.dat").string();
    mkfifo(places_.fifo.c_str(), 0600);
    const std::filesystem::path plain = root / "plain.dat";
    std::ofstream(plain) << "plain";
    places_.throughFile = (plain / "20070315-alice.dat").string();
    std::filesystem::create_directories(root / "bob");
    places_.copy = (root / "bob" / "20070315-alice.dat").string();
    std::filesystem::copy_file(SampleArchive(), places_.copy);
    places_.nowhere = (root / "no" / "such" / "folder" / "out.txt").string();
  }

  ScratchFolder scratch_;
  Places places_;
};

struct UsageCase {
  const char* name;
  std::function<std::vector<std::string>(const Places&)> arguments;
  int exitCode;
  std::function<std::string(const Places&)> message;  // printed on standard error
};

std::vector<UsageCase> UsageCases() {
  const std::string sample = SampleArchive().string();
  return {
      {"NoCommand", [](const Places&) { return std::vector<std::string>{}; }, 2,
       [](const Places&) { return "A subcommand is required"; }},
      {"UnknownCommand", [](const Places&) { return std::vector<std::string>{"frobnicate"}; }, 2,
       [](const Places&) { return "imarchive: unknown command frobnicate\n"; }},
      {"ConvertWithoutArchive", [](const Places&) { return std::vector<std::string>{"convert"}; },
       2, [](const Places&) { return "ARCHIVE is required"; }},
      {"UnknownFormat",
       [sample](const Places&) {
         return std::vector<std::string>{"convert", sample, "--to", "pdf"};
       },
       2, [](const Places&) { return "pdf"; }},
      {"OutputIsTheArchive",
       [](const Places& p) {
         return std::vector<std::string>{"convert", p.copy, "-o", p.copy};
       },
       2,
       [](const Places& p) {
         return "imarchive: the output " + p.copy + " is the archive itself\n";
       }},
      {"MissingFile",
       [](const Places& p) {
         return std::vector<std::string>{"convert", p.missing};
       },
       1,
       [](const Places& p) {
         return "imarchive: cannot open " + p.missing + ": No such file or directory\n";
       }},
      {"Directory",
       [](const Places& p) {
         return std::vector<std::string>{"convert", p.folder};
       },
       1,
       [](const Places& p) { return "imarchive: cannot open " + p.folder + ": Is a directory\n"; }},
      {"NamedPipe",
       [](const Places& p) {
         return std::vector<std::string>{"convert", p.fifo};
       },
       1,
       [](const Places& p) {
         return "imarchive: cannot open " + p.fifo + ": not a regular file\n";
       }},
      {"PathThroughAFile",
       [](const Places& p) {
         return std::vector<std::string>{"convert", p.throughFile};
       },
       1,
       [](const Places& p) {
         return "imarchive: cannot open " + p.throughFile + ": Not a directory\n";
       }},
      {"OutputFolderMissing",
       [sample](const Places& p) {
         return std::vector<std::string>{"convert", sample, "-o", p.nowhere};
       },
       1,
       [](const Places& p) {
         return "imarchive: cannot write " + p.nowhere + ": No such file or directory\n";
       }},
  };
}

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class ImarchiveUsageTest : public ImarchiveTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ImarchiveUsageTest, ExitsWithItsCodeAndSaysWhy) {
  const UsageCase& c = GetParam();
  const ToolRun run = RunImarchive(c.arguments(places_));
  EXPECT_EQ(run.exitCode, c.exitCode);
  EXPECT_NE(run.err.find(c.message(places_)), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ImarchiveUsageTest, ::testing::ValuesIn(UsageCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// A misspelt folder or an empty span of time would make an empty answer that reads as
// absence: every command that filters refuses it, names the valid folders, and writes nothing.
TEST_F(ImarchiveTest, RefusesAFilterThatCanMatchNothing) {
  const std::string profile = (SamplesFolder() / "alice").string();
  const std::string out = (scratch_.path() / "out").string();
  const std::vector<std::vector<std::string>> commands = {
      {"timeline", profile},
      {"batch", profile, "-o", out},
      {"report", profile, "-o", out + ".html"},
      {"search", (scratch_.path() / "case.sqlite").string(), "tickets"},
  };
  struct Typo {
    std::vector<std::string> options;
    std::string message;
  };
  const std::string folders = "give Messages, Conferences or \"Mobile Messages\"\n";
  const std::vector<Typo> typos = {
      {{"--folder", "Conference"},
       "imarchive: --folder Conference names no archive folder: " + folders},
      {{"--folder", "mobile"}, "imarchive: --folder mobile names no archive folder: " + folders},
      {{"--since", "2007-03-20", "--until", "2007-03-10"},
       "imarchive: --since 2007-03-20 is after --until 2007-03-10: no time lies between them\n"},
  };
  for (const std::vector<std::string>& command : commands) {
    for (const Typo& typo : typos) {
      std::vector<std::string> arguments = command;
      arguments.insert(arguments.end(), typo.options.begin(), typo.options.end());
      const ToolRun run = RunImarchive(arguments);
      EXPECT_EQ(run.exitCode, 2) << command[0] << " " << typo.options[1];
      EXPECT_EQ(run.err, typo.message) << command[0];
      EXPECT_EQ(run.out, "") << command[0];
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".html"));
  // The names themselves are taken in any case.
  const ToolRun any = RunImarchive({"timeline", profile, "--folder", "conferences"});
  EXPECT_EQ(any.exitCode, 0) << any.err;
  EXPECT_NE(any.out.find("Conferences"), std::string::npos);
  EXPECT_EQ(any.out.find("\"Messages\""), std::string::npos);
}

// A file in a profile that is no archive is named and skipped, and the exit status says so
// in every command that scans a profile, as it does for an anomaly.
TEST_F(ImarchiveTest, SkippedFilesAreExitThreeInEveryCommand) {
  const std::filesystem::path profile = scratch_.path() / "skipping";
  std::filesystem::copy(SamplesFolder() / "alice", profile,
                        std::filesystem::copy_options::recursive);
  std::ofstream(profile / "Archive/Messages/bob/notes.txt") << "not an archive";
  const std::string out = (scratch_.path() / "skipping-out").string();
  const std::vector<std::vector<std::string>> commands = {
      {"batch", profile.string(), "-o", out},
      {"timeline", profile.string()},
      {"index", profile.string(), "-o", out + ".sqlite"},
      {"report", profile.string(), "-o", out + ".html"},
  };
  for (const std::vector<std::string>& command : commands) {
    const ToolRun run = RunImarchive(command);
    EXPECT_EQ(run.exitCode, 3) << command[0] << ": " << run.err;
    EXPECT_NE((run.out + run.err).find("skipped Archive/Messages/bob/notes.txt"), std::string::npos)
        << command[0] << ": " << run.out << run.err;
  }
}

TEST_F(ImarchiveTest, RefusesAFileItCannotRead) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode";
  const std::string locked = places_.copy;
  chmod(locked.c_str(), 0);
  const ToolRun run = RunImarchive({"convert", locked});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "imarchive: cannot open " + locked + ": Permission denied\n");
}

TEST(Imarchive, HelpAndVersionExitSuccessfully) {
  const ToolRun help = RunImarchive({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("convert"), std::string::npos);
  const ToolRun convertHelp = RunImarchive({"convert", "--help"});
  EXPECT_EQ(convertHelp.exitCode, 0);
  EXPECT_NE(convertHelp.out.find("--to"), std::string::npos);
  EXPECT_NE(convertHelp.out.find("-o,--output"), std::string::npos);
  const ToolRun version = RunImarchive({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("imarchive 1.0.0\nfilter: format 1306, built ", 0), 0u);
}

TEST(Imarchive, ConvertsTheSampleConversationToText) {
  const ToolRun run = RunImarchive({"convert", SampleArchive().string(), "--no-title"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ReadFile(std::filesystem::path(SOURCE_DIR) /
                              "tools/tests/expected/bob-20070315-alice.txt"));
}

// A renamed archive, its name no longer saying whose and of which day it is, decodes with
// --user, --partner and --date to the text of the original; without them its text stays
// scrambled.
TEST_F(ImarchiveTest, ConvertsARenamedArchiveWithTheNamingGiven) {
  const std::string renamed = (scratch_.path() / "recovered.bin").string();
  std::filesystem::copy_file(SampleArchive(), renamed);
  const std::string expected =
      ReadFile(std::filesystem::path(SOURCE_DIR) / "tools/tests/expected/bob-20070315-alice.txt");

  const ToolRun given = RunImarchive({"convert", renamed, "--no-title", "--user", "alice",
                                      "--partner", "bob", "--date", "20070315"});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(given.out, expected);
  // The title block says what the filter was told, beside the real source.
  const ToolRun titled = RunImarchive(
      {"convert", renamed, "--user", "alice", "--partner", "bob", "--date", "20070315"});
  EXPECT_NE(titled.out.find("\nSource: " + renamed +
                            "\nNamed on the command line as: "
                            "bob/20070315-alice.dat\n"),
            std::string::npos)
      << titled.out;
  const ToolRun bare = RunImarchive({"convert", renamed});
  EXPECT_NE(bare.out, expected);
  EXPECT_NE(bare.err.find("gives no local user id"), std::string::npos) << bare.err;
  // What is not given comes from the real path: here the partner's folder and the date.
  const ToolRun userOnly = RunImarchive({"convert", places_.copy, "--no-title", "--user", "alice"});
  EXPECT_EQ(userOnly.out, expected);
}

TEST(Imarchive, TakesFormatNamesInAnyCase) {
  const ToolRun run = RunImarchive({"convert", SampleArchive().string(), "--to", "HTML"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u);
}

TEST_F(ImarchiveTest, WritesEachFormatToTheOutputFileAndNothingElse) {
  const struct {
    const char* format;
    const char* opening;
    const char* content;
  } formats[] = {
      {"text", "=====", "bob (9:12:41 AM GMT): Yes, two seats"},
      {"html", "<!DOCTYPE html>\n",
       "<p class=\"partner\" id=\"record-57\"><span style=\"color:#0000ff\"><b>bob"},
      {"rtf", "{\\rtf1\\ansi", "Caf\\u233? M\\u252?ller"},
      {"trace", "# VwAllocProc\n", "5 break 2 0 (end of archive) -> 1\n"},
  };
  const std::filesystem::path folder = scratch_.path() / "out";
  std::filesystem::create_directories(folder);
  for (const auto& f : formats) {
    const std::filesystem::path out = folder / (std::string("sample.") + f.format);
    const ToolRun run =
        RunImarchive({"convert", SampleArchive().string(), "--to", f.format, "-o", out.string()});
    EXPECT_EQ(run.exitCode, 0) << f.format << ": " << run.err;
    EXPECT_EQ(run.out + run.err, "") << f.format;
    const std::string written = ReadFile(out);
    EXPECT_EQ(written.rfind(f.opening, 0), 0u) << f.format;
    EXPECT_NE(written.find(f.content), std::string::npos) << f.format;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            4);
}

// A trace is handed to the output file a megabyte at a time, most of it straight from the
// trace's buffer and the rest through the file's own: a trace of several megabytes reaches
// the file exactly as the trace writer gives it (written here into a string), and under a
// limit on the file's size the run fails with the reason and leaves no document.
TEST_F(ImarchiveTest, ALargeTraceReachesTheFileWholeOrNotAtAll) {
  constexpr uint32_t kNineAm = 1173949200;  // 2007-03-15 09:00:00 UTC
  constexpr int kMessages = 6000;
  imfilter::fixtures::ArchiveBuilder archive("alice");
  for (int i = 0; i < kMessages; ++i) {
    archive.Message(kNineAm + static_cast<uint32_t>(i), 6, static_cast<uint32_t>(i % 2),
                    "line " + std::to_string(i) + " of a conversation long enough");
  }
  const std::filesystem::path path = scratch_.WriteArchive(archive);
  std::ostringstream expected;
  {
    imfilter::host::TraceWriter trace(expected);
    ASSERT_TRUE(imfilter::host::FilterHost().Convert(path, trace).converted);
  }
  ASSERT_GT(expected.str().size(), std::size_t{4} << 20);

  const std::filesystem::path out = scratch_.path() / "large.trace";
  const ToolRun run = RunImarchive({"convert", path.string(), "--to", "trace", "-o", out.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadFile(out) == expected.str()) << "the trace in the file differs";

  const std::filesystem::path limited = scratch_.path() / "limited.trace";
  const ToolRun cut =
      RunProgram("/bin/sh", {"-c", "ulimit -f 3000 && exec \"$@\"", "sh", IMARCHIVE_PATH, "convert",
                             path.string(), "--to", "trace", "-o", limited.string()});
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.err, "imarchive: cannot write " + limited.string() + ": File too large\n");
  EXPECT_FALSE(std::filesystem::exists(limited));
}

// A file renamed over a named pipe, or over /dev/null, would take its place. The pipe is
// opened for reading before the run, so that the tool can open it for writing, and the
// document is small enough to wait in the pipe until the run has ended.
TEST_F(ImarchiveTest, WritesIntoANamedPipeAndLeavesItAPipe) {
  const int pipe = open(places_.fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  const ToolRun run =
      RunImarchive({"convert", SampleArchive().string(), "--no-title", "-o", places_.fifo});
  std::string received;
  char chunk[4096];
  for (ssize_t got; (got = read(pipe, chunk, sizeof chunk)) > 0;) received.append(chunk, got);
  close(pipe);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_fifo(places_.fifo));
  EXPECT_EQ(received, ReadFile(std::filesystem::path(SOURCE_DIR) /
                               "tools/tests/expected/bob-20070315-alice.txt"));
}

TEST_F(ImarchiveTest, AFailedConversionLeavesAnEarlierOutputAlone) {
  const std::filesystem::path out = scratch_.path() / "earlier.txt";
  std::ofstream(out) << "earlier";
  const ToolRun run = RunImarchive({"convert", places_.missing, "-o", out.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFile(out), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.path()),
                          std::filesystem::directory_iterator()),
            4);  // earlier.txt beside the fifo, plain.dat and bob/ of the fixture, no partial file
}

}  // namespace
}  // namespace imarchive::testing
