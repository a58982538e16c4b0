// SPDX-License-Identifier: Apache-2.0
// What keeps a command's memory bounded, end to end: a message longer than a case holds is
// kept in part and named, with the whole text still in the timeline; a report written as
// pages holds every message of the case exactly once, on pages of the size asked for, whose
// links all lead to its own pages.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "generated_words.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;

constexpr int kSuccess = 0;
constexpr int kAnomalies = 3;
constexpr std::size_t kCaseHolds = std::size_t{1} << 20;  // of one message's text

void MakeProfile(const fs::path& folder, const std::string& description) {
  const fs::path file = folder / "description.txt";
  std::ofstream(file) << description;
  const ToolRun run = RunProgram(MAKE_SAMPLES_PATH, {file.string(), folder.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
}

// Words of letters drawn by a fixed generator, to `bytes` bytes.
std::string LongText(std::size_t bytes) {
  uint32_t state = 20070315;
  return WordsOf(bytes, state);
}

TEST(BoundedMemory, AMessageLongerThanTheCaseHoldsIsKeptInPartAndNamed) {
  const ScratchFolder scratch;
  // A quote and a comma, so that CSV quotes the cell; and a second archive of the same day, so
  // that the profile's rows are put in order.
  const std::string text = "\"" + LongText(kCaseHolds + kCaseHolds / 2 + 7) + ",";
  MakeProfile(scratch.path(), "user alice\n\narchive Messages/bob 20070315\n09:00:00 bob: " + text +
                                  "\n09:01:00 me: short after it\n\narchive Messages/carol "
                                  "20070315\n08:00:00 carol: before it\n09:30:00 me: after it\n");
  const fs::path profile = scratch.path() / "alice";
  const fs::path archive = profile / "Archive/Messages/bob/20070315-alice.dat";

  const ToolRun timeline = RunImarchive({"timeline", archive.string()});
  ASSERT_EQ(timeline.exitCode, kSuccess) << timeline.err;
  EXPECT_EQ(nlohmann::json::parse(timeline.out.substr(0, timeline.out.find('\n')))["message"],
            text);
  const ToolRun rows = RunImarchive({"timeline", profile.string()});
  ASSERT_EQ(rows.exitCode, kSuccess) << rows.err;
  std::vector<std::string> messages;
  std::istringstream lines(rows.out);
  for (std::string line; std::getline(lines, line);) {
    messages.push_back(nlohmann::json::parse(line)["message"]);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"before it", text, "short after it", "after it"}));
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += '"';
  const ToolRun csv = RunImarchive({"timeline", archive.string(), "--to", "csv"});
  ASSERT_EQ(csv.exitCode, kSuccess) << csv.err;
  EXPECT_NE(csv.out.find("\r\n2007-03-15T09:00:00Z,Message Received," + quoted + ",bob,"),
            std::string::npos);

  const fs::path casePath = scratch.path() / "case.sqlite";
  const ToolRun index = RunImarchive({"index", profile.string(), "-o", casePath.string()});
  EXPECT_EQ(index.exitCode, kAnomalies) << index.err;
  const char* const ofBob =
      "FROM messages JOIN sources ON sources.id = messages.source WHERE sources.partner = 'bob'";
  EXPECT_EQ(AskCase(casePath, ("SELECT text " + std::string(ofBob) + " AND offset = 0").c_str()),
            text.substr(0, kCaseHolds));
  EXPECT_EQ(AskCase(casePath, ("SELECT text " + std::string(ofBob) + " AND offset > 0").c_str()),
            "short after it");
  const std::string anomalies =
      AskCase(casePath, "SELECT anomalies FROM sources WHERE partner = 'bob'");
  EXPECT_NE(anomalies.find("The message at offset 0 holds " + std::to_string(text.size()) +
                           " bytes of text, more than a case holds of one message: the case "
                           "holds its first " +
                           std::to_string(kCaseHolds) + " bytes"),
            std::string::npos)
      << anomalies;
  // The words past what the case holds are not found, and the search says nothing wrong.
  const std::string lastWord = text.substr(text.rfind(' ', text.size() - 2) + 1);
  const std::string firstWord = text.substr(1, text.find(' ') - 1);
  EXPECT_NE(RunImarchive({"search", casePath.string(), firstWord}).out, "");
  if (text.find(lastWord) >= kCaseHolds) {
    EXPECT_EQ(RunImarchive({"search", casePath.string(), lastWord}).out, "");
  }
}

// Every `<td class="message">` of `html`, in order.
std::vector<std::string> MessageCells(const std::string& html) {
  static const std::regex cell("<td class=\"message\">([^<]*)</td>");
  std::vector<std::string> cells;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator();
       ++it) {
    cells.push_back((*it)[1]);
  }
  return cells;
}

TEST(BoundedMemory, AReportAsPagesHoldsEveryMessageOnceWithLinksToItsOwnPages) {
  const ScratchFolder scratch;
  // Three conversations of 5, 1 and 4 messages: pages of 2 split two of them.
  const std::map<std::string, int> conversations = {{"bob", 5}, {"carol", 1}, {"dmitri", 4}};
  std::string description = "user alice\n";
  std::multiset<std::string> expected;
  for (const auto& [partner, count] : conversations) {
    description += "\narchive Messages/" + partner + " 20070315\n";
    for (int i = 0; i < count; ++i) {
      const std::string text = "message " + std::to_string(i) + " with " + partner;
      description +=
          "09:0" + std::to_string(i) + ":00 " + (i % 2 ? "me" : partner) + ": " + text + "\n";
      expected.insert(text);
    }
  }
  MakeProfile(scratch.path(), description);
  const fs::path casePath = scratch.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", (scratch.path() / "alice").string(), "-o", casePath.string()})
                .exitCode,
            kSuccess);

  const fs::path pages = scratch.path() / "report";
  // An earlier report's page that this one does not write goes; a file of the user's stays.
  fs::create_directories(pages);
  std::ofstream(pages / "conversation-9-9.html") << "an earlier page";
  std::ofstream(pages / "notes.txt") << "the examiner's";
  const ToolRun run = RunImarchive(
      {"report", casePath.string(), "-o", pages.string(), "--page-messages", "2", "--case", "C-1"});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(pages)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_TRUE(names.erase("notes.txt"));
  EXPECT_EQ(names,
            (std::set<std::string>{"index.html", "conversation-1.html", "conversation-1-2.html",
                                   "conversation-1-3.html", "conversation-2.html",
                                   "conversation-3.html", "conversation-3-2.html"}));
  std::multiset<std::string> shown;
  static const std::regex link("(href|src)=\"([^\"]*)\"");
  for (const std::string& name : names) {
    const std::string html = ReadFile(pages / name);
    const std::vector<std::string> cells = MessageCells(html);
    EXPECT_LE(cells.size(), 2u) << name;
    shown.insert(cells.begin(), cells.end());
    EXPECT_EQ(html.find("http"), std::string::npos) << name << " loads nothing from anywhere";
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link);
         it != std::sregex_iterator(); ++it) {
      EXPECT_EQ((*it)[1], "href") << name;
      // A page of the folder, or a place in one: an element with that id on the page.
      const std::string target = (*it)[2];
      const std::size_t hash = target.find('#');
      const std::string page = hash == std::string::npos ? target : target.substr(0, hash);
      const std::string on = page.empty() ? name : page;
      ASSERT_TRUE(names.contains(on)) << name << " links to " << target;
      if (hash != std::string::npos) {
        EXPECT_NE(ReadFile(pages / on).find(" id=\"" + target.substr(hash + 1) + "\""),
                  std::string::npos)
            << name << " links to " << target;
      }
    }
  }
  EXPECT_EQ(shown, expected);

  // The same report as one file holds the same messages.
  const fs::path file = scratch.path() / "report.html";
  ASSERT_EQ(RunImarchive({"report", casePath.string(), "-o", file.string()}).exitCode, kSuccess);
  const std::vector<std::string> cells = MessageCells(ReadFile(file));
  EXPECT_EQ(std::multiset<std::string>(cells.begin(), cells.end()), expected);
}

}  // namespace
}  // namespace imarchive::testing
