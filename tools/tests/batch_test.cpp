// SPDX-License-Identifier: Apache-2.0
// imarchive batch end to end: a profile that mixes good archives with a truncated one, ones
// that cannot be read, files that are no archive and symbolic links leading out of it; the
// mirrored tree, the index, the exit code and what is said about each file; the parallel
// conversion against one archive at a time; the progress bar on a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "archive_builder.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kConferenceKind;
using imfilter::fixtures::kJoinKind;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;

// The base of the file dates below: adding n days gives the archive named 200703(15+n), so
// kMorning + 3 * kDaySeconds belongs to 20070318.
constexpr uint32_t kMorning = 1173949925;  // 2007-03-15 09:12:05 UTC
constexpr uint32_t kDaySeconds = 24 * 60 * 60;

// The cell of the archive's SHA-256 in a row of the index.
constexpr std::size_t kSha256Cell = 8;

// A partner's folder name that means something to a shell and to HTML.
const std::string kAwkwardPartner = "$(touch pwned) <b>&\"'";

ArchiveBuilder Conversation(int messages, uint32_t time = kMorning) {
  ArchiveBuilder archive("alice");
  for (int i = 0; i < messages; ++i) {
    archive.Message(time + static_cast<uint32_t>(i) * 60, kMessageKind,
                    static_cast<uint32_t>(i % 2), "message " + std::to_string(i));
  }
  return archive;
}

// Paths come back relative to the root, so that trees in different places can be compared. The
// iterator does not descend into linked folders, and is_directory() follows links: a link to a
// folder is left out, while a link to a file and a FIFO are listed. Names are compared, not
// contents.
std::set<fs::path> FilesBelow(const fs::path& root) {
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root));
  }
  return files;
}

// The cells of each row of the index's table, as HTML.
std::vector<std::vector<std::string>> IndexRows(const std::string& html) {
  const std::size_t body = html.find("<tbody>");
  const std::size_t end = html.find("</tbody>");
  EXPECT_NE(body, std::string::npos);
  const std::string rowsHtml = html.substr(body, end - body);
  std::vector<std::vector<std::string>> rows;
  const std::regex row("<tr>(.*?)</tr>");
  const std::regex cell("<td data-label=\"[^\"]*\"(?: class=\"(?:number|unbroken)\")?>(.*?)</td>");
  for (auto r = std::sregex_iterator(rowsHtml.begin(), rowsHtml.end(), row);
       r != std::sregex_iterator(); ++r) {
    const std::string cells = (*r)[1];
    std::vector<std::string>& found = rows.emplace_back();
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell);
         c != std::sregex_iterator(); ++c) {
      found.push_back((*c)[1]);
    }
  }
  return rows;
}

class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    profile_.WriteArchive(Conversation(3));
    // The third message loses the end of its body and its trailer count.
    std::vector<uint8_t> truncated = Conversation(3, kMorning + kDaySeconds).bytes();
    truncated.resize(truncated.size() - 6);
    profile_.WriteArchive(truncated, "bob", "alice", "20070316");
    const uint32_t clubMorning = kMorning + 3 * kDaySeconds;
    profile_.WriteArchiveIn("Conferences",
                            ArchiveBuilder("alice")
                                .Event(clubMorning, kJoinKind, "carol")
                                .Message(clubMorning + 5, kConferenceKind, 1, "hi", "carol")
                                .bytes(),
                            "club", "alice", "20070318");
    profile_.WriteArchiveIn("Mobile Messages", Conversation(1, kMorning + 5 * kDaySeconds).bytes(),
                            kAwkwardPartner, "alice", "20070320");

    const fs::path messages = profile_.path() / "Archive" / "Messages";
    fifo_ = messages / "carol" / "20070317-alice.dat";
    fs::create_directories(fifo_.parent_path());
    mkfifo(fifo_.c_str(), 0600);
    folderNamedLikeAnArchive_ = messages / "dave" / "20070319-alice.dat";
    fs::create_directories(folderNamedLikeAnArchive_);
    std::ofstream(messages / "bob" / "notes.txt") << "not an archive";
    std::ofstream(profile_.path() / "Archive" / "readme.txt") << "not an archive either";

    // Links that lead out of the profile, to an archive and to a folder holding one.
    const fs::path secret = outside_.WriteArchive(Conversation(2), "mallory");
    fs::create_symlink(secret, messages / "bob" / "20070321-alice.dat");
    fs::create_symlink(secret.parent_path(), messages / "erin");

    out_ = outside_.path() / "out";
  }

  // Runs within one test share out_, so a second call writes over the tree of the first.
  ToolRun RunBatch(std::vector<std::string> options = {}) const {
    std::vector<std::string> arguments{"batch", profile_.path().string(), "-o", out_.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunImarchive(arguments);
  }

  ScratchFolder profile_;
  ScratchFolder outside_;
  // The two unreadable entries are kept as full paths because the error messages quote them that
  // way.
  fs::path fifo_;
  fs::path folderNamedLikeAnArchive_;
  fs::path out_;
};

TEST_F(BatchTest, ConvertsWhatItCanNamesEachFailureAndListsWhatItSkipped) {
  const std::set<fs::path> outsideBefore = FilesBelow(outside_.path());
  const std::set<fs::path> profileBefore = FilesBelow(profile_.path());
  const ToolRun run = RunBatch({"-j", "4"});

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "imarchive: cannot open " + fifo_.string() + ": not a regular file\n" +
                         "imarchive: cannot open " + folderNamedLikeAnArchive_.string() +
                         ": Is a directory\n");
  EXPECT_EQ(run.out,
            "skipped Archive/Messages/bob/20070321-alice.dat: symbolic link leading outside the "
            "profile, not followed\n"
            "skipped Archive/Messages/bob/notes.txt: not an archive name (expected "
            "YYYYMMDD-<user>.dat)\n"
            "skipped Archive/Messages/erin: symbolic link leading outside the profile, not "
            "followed\n"
            "skipped Archive/readme.txt: not in a partner's folder\n"
            "converted 4 of 6 archives, 4 files skipped, 1 anomaly; index: " +
                (out_ / "index.html").string() + "\n");

  const std::set<fs::path> expected{
      "index.html",
      "manifest.json",
      "SHA256SUMS",
      "Archive/Conferences/club/20070318-alice.html",
      "Archive/Messages/bob/20070315-alice.html",
      "Archive/Messages/bob/20070316-alice.html",
      fs::path("Archive/Mobile Messages") / kAwkwardPartner / "20070320-alice.html",
      // Each conversation across its days.
      "Conversations/Conferences/club.html",
      "Conversations/Messages/bob.html",
      fs::path("Conversations/Mobile Messages") / (std::string(kAwkwardPartner) + ".html"),
  };
  EXPECT_EQ(FilesBelow(out_), expected);
  std::set<fs::path> outsideAfter = FilesBelow(outside_.path());
  for (const fs::path& file : expected) outsideAfter.erase("out" / file);
  EXPECT_EQ(outsideAfter, outsideBefore) << "written outside the output folder";
  EXPECT_EQ(FilesBelow(profile_.path()), profileBefore);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_NE(ReadFile(out_ / "Archive/Messages/bob/20070316-alice.html").find("message 1"),
            std::string::npos);
}

TEST_F(BatchTest, IndexHasARowPerConversationWithEveryNameEscaped) {
  RunBatch();
  const std::string index = ReadFile(out_ / "index.html");
  // Folder, partner, date, first and last record, local user, messages, events, anomalies,
  // document (the archive's SHA-256, between events and anomalies, is left out here:
  // BatchEvidence checks it).
  const auto at = [](const std::string& time) {
    return "<time datetime=\"" + time + "\">" + time.substr(11) + "</time>";
  };
  const std::vector<std::vector<std::string>> expected = {
      {"Conferences", "club", "2007-03-18", at("2007-03-18T09:12:05Z"), at("2007-03-18T09:12:10Z"),
       "alice", "1", "1", "none",
       "<a href=\"Archive/Conferences/club/20070318-alice.html\">20070318-alice.html</a>"},
      {"Messages", "bob", "2007-03-15", at("2007-03-15T09:12:05Z"), at("2007-03-15T09:14:05Z"),
       "alice", "3", "0", "none",
       "<a href=\"Archive/Messages/bob/20070315-alice.html\">20070315-alice.html</a>"},
      {"Messages", "bob", "2007-03-16", at("2007-03-16T09:12:05Z"), at("2007-03-16T09:14:05Z"),
       "alice", "3", "0",
       "<ul class=\"anomalies\"><li><a href=\"Archive/Messages/bob/20070316-alice.html#anomaly-1\">"
       "The record at offset 58 is cut short by the end of the file: only 7 bytes of its 9 bytes "
       "of text are there.</a></li></ul>",
       "<a href=\"Archive/Messages/bob/20070316-alice.html\">20070316-alice.html</a>"},
      {"Mobile Messages", "$(touch pwned) &lt;b&gt;&amp;&quot;&#39;", "2007-03-20",
       at("2007-03-20T09:12:05Z"), at("2007-03-20T09:12:05Z"), "alice", "1", "0", "none",
       "<a href=\"Archive/Mobile%20Messages/%24%28touch%20pwned%29%20%3Cb%3E%26%22%27/"
       "20070320-alice.html\">20070320-alice.html</a>"},
  };
  std::vector<std::vector<std::string>> rows = IndexRows(index);
  for (std::vector<std::string>& row : rows) {
    if (row.size() > kSha256Cell) row.erase(row.begin() + kSha256Cell);
  }
  EXPECT_EQ(rows, expected);
  EXPECT_NE(index.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(index.find("<meta name=\"viewport\""), std::string::npos);
  EXPECT_EQ(index.find("<script"), std::string::npos);
  // No sort arrows that do nothing; the page made at a time it names, as wide as the window.
  EXPECT_EQ(index.find("::after"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      index, std::regex("<p class=\"made\">Made <time>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                        "\\d\\dZ</time> by imarchive ")));
  EXPECT_NE(index.find("max-width:none"), std::string::npos);
  EXPECT_NE(index.find("<h2>Not converted (2)</h2>"), std::string::npos);
  EXPECT_NE(index.find("<code>Archive/Messages/carol/20070317-alice.dat</code>"),
            std::string::npos);
  EXPECT_NE(index.find("<h2>Skipped (4)</h2>"), std::string::npos);
  EXPECT_NE(index.find("<code>Archive/Messages/erin</code>: symbolic link leading outside"),
            std::string::npos);
}

TEST(Batch, ConvertsInParallelExactlyAsOneArchiveAtATime) {
  const ScratchFolder profile;
  std::vector<fs::path> archives;
  for (int partner = 0; partner < 4; ++partner) {
    for (int day = 10; day < 16; ++day) {
      // Day 15 is kMorning itself and day 10 is five days earlier, so the record times agree with
      // the date in the file name.
      const uint32_t onTheDay = kMorning - static_cast<uint32_t>(15 - day) * kDaySeconds;
      // The number of messages runs from 10 to 135 and differs for each of the 24 archives, so
      // jobs take unequal time and a page written to the wrong path is noticed.
      archives.push_back(profile.WriteArchive(Conversation(partner * 40 + day, onTheDay).bytes(),
                                              "partner" + std::to_string(partner), "alice",
                                              "200703" + std::to_string(day)));
    }
  }
  const ScratchFolder out;
  for (const char* jobs : {"8", "1"}) {
    const fs::path tree = out.path() / jobs;
    const ToolRun run = RunImarchive(
        {"batch", profile.path().string(), "-o", tree.string(), "--to", "text", "-j", jobs});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const fs::path& archive : archives) {
      const fs::path relative =
          fs::path(archive.lexically_relative(profile.path())).replace_extension(".txt");
      // Both trees are held against the output of a single convert, which also shows them equal to
      // each other.
      EXPECT_EQ(ReadFile(tree / relative), RunImarchive({"convert", archive.string()}).out)
          << jobs << " jobs: " << relative;
    }
  }
}

// A link in place of a folder of the output: a folder that holds one is no batch's, and the run
// writes nothing, through the link or beside it.
TEST_F(BatchTest, WritesNothingThroughALinkInTheOutputFolder) {
  const fs::path elsewhere = outside_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(out_ / "Archive");
  fs::create_symlink(elsewhere, out_ / "Archive" / "Messages");
  const ToolRun run = RunBatch();
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("the output folder " + out_.string() +
                         " holds files but no manifest it can read"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(out_ / "Archive/Conferences"));
  EXPECT_FALSE(fs::exists(out_ / "index.html"));
}

// An output folder holds exactly what its manifest lists. A rerun into the folder of an
// earlier batch of the same profile replaces its files and removes those it does not write,
// naming them; a folder that holds anything else is refused, and left as it is.
TEST_F(BatchTest, RerunsIntoItsOwnFolderAndRefusesAForeignOne) {
  ASSERT_EQ(RunBatch().exitCode, 1);  // the fixture's profile has two archives that fail
  const auto outputsOf = [](const nlohmann::json& manifest) {
    std::set<std::string> paths;
    for (const nlohmann::json& output : manifest.at("outputs")) paths.insert(output.at("path"));
    return paths;
  };
  const std::set<std::string> earlier =
      outputsOf(nlohmann::json::parse(ReadFile(out_ / "manifest.json")));
  const fs::path club = out_ / "Archive/Conferences/club/20070318-alice.html";
  ASSERT_TRUE(earlier.contains("Archive/Conferences/club/20070318-alice.html"));
  const ToolRun again = RunBatch({"--folder", "Messages"});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  const nlohmann::json manifest = nlohmann::json::parse(ReadFile(out_ / "manifest.json"));
  std::set<std::string> gone;
  std::ranges::set_difference(earlier, outputsOf(manifest), std::inserter(gone, gone.end()));
  // The conference and the mobile conversation: each its document and its page.
  ASSERT_EQ(gone.size(), 4u);
  EXPECT_NE(again.out.find("removed 4 files of the earlier run into this folder that this run "
                           "did not write (listed in manifest.json)"),
            std::string::npos)
      << again.out;
  EXPECT_FALSE(fs::exists(club));
  EXPECT_EQ(manifest.at("removed"),
            nlohmann::json(std::vector<std::string>(gone.begin(), gone.end())));
  // Exactly what the manifest lists is in the folder.
  std::set<std::string> listed = outputsOf(manifest);
  listed.insert("manifest.json");
  std::set<std::string> present;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out_)) {
    if (!entry.is_directory()) present.insert(fs::relative(entry.path(), out_).generic_string());
  }
  EXPECT_EQ(present, listed);

  // Another profile's batch, or a stray file, makes the folder no batch of this profile.
  const ScratchFolder other;
  other.WriteArchive(Conversation(1));
  const std::string before = ReadFile(out_ / "manifest.json");
  const ToolRun foreign = RunImarchive({"batch", other.path().string(), "-o", out_.string()});
  EXPECT_EQ(foreign.exitCode, 2);
  EXPECT_NE(foreign.err.find("holds the batch of "), std::string::npos) << foreign.err;
  std::ofstream(out_ / "notes.txt") << "the examiner's own";
  const ToolRun stray = RunBatch();
  EXPECT_EQ(stray.exitCode, 2);
  EXPECT_NE(stray.err.find("holds notes.txt, which its manifest does not list"), std::string::npos)
      << stray.err;
  EXPECT_EQ(ReadFile(out_ / "manifest.json"), before);
  EXPECT_EQ(ReadFile(out_ / "notes.txt"), "the examiner's own");
}

TEST_F(BatchTest, ShowsProgressOnlyOnATerminalAndNotWhenQuiet) {
  const ToolRun piped = RunBatch();
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << "a progress bar into a pipe";

  // RunBatch does not run in a terminal, so the arguments are spelled out for the terminal runs.
  const std::vector<std::string> arguments{"batch", profile_.path().string(), "-o", out_.string()};
  const ToolRun shown = RunImarchiveInTerminal(arguments);
  EXPECT_EQ(shown.exitCode, 1);
  // The carriage return and the escape sequence go back to the line's start and clear it before
  // the bar is redrawn. The bar reaches 6/6 because failed archives count as done.
  EXPECT_NE(shown.out.find("\r\x1b[K[########################] 6/6 files"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("converted 4 of 6 archives"), std::string::npos);

  std::vector<std::string> quietly = arguments;
  quietly.push_back("--quiet");
  const ToolRun quiet = RunImarchiveInTerminal(quietly);
  EXPECT_EQ(quiet.exitCode, 1);
  // The word "files" stands in both the bar and the summary, so its absence rules out both.
  EXPECT_EQ(quiet.out.find("files"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.out.find("converted"), std::string::npos) << quiet.out;
  EXPECT_NE(quiet.out.find("not a regular file"), std::string::npos) << "failures are still named";
}

TEST(Batch, RefusesBadCommandLines) {
  const ScratchFolder profile;
  profile.WriteArchive(Conversation(1));
  const std::string root = profile.path().string();
  const std::string out = (profile.path() / "out").string();
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"batch"}, "PROFILE_DIR is required"},
      {{"batch", root}, "--output is required"},
      {{"batch", root, "-o", out, "-j", "0"}, "-j"},
      {{"batch", root, "-o", out, "--to", "trace"}, "trace"},
      {{"batch", root + "/missing", "-o", out}, root + "/missing does not exist"},
      {{"batch", root + "/Archive/Messages/bob/20070315-alice.dat", "-o", out},
       root + "/Archive/Messages/bob/20070315-alice.dat is not a folder"},
      {{"batch", root + "/Archive", "-o", out}, "holds no Archive folder"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunImarchive(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out)) << c.message;
  }
}

// The summary names only what was written: a folder planted under the index's name keeps the
// index from being written, and the summary says so rather than name it.
TEST_F(BatchTest, TheSummaryNamesNoIndexThatCouldNotBeWritten) {
  fs::create_directories(out_ / "index.html" / "planted");
  const ToolRun run = RunBatch();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out.find("index: " + (out_ / "index.html").string()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; no index: it could not be written\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace imarchive::testing
