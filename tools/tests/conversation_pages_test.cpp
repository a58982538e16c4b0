// SPDX-License-Identifier: Apache-2.0
// batch shows each partner and room as one conversation across its days: a page with a
// jump-to-date list, a heading per day, every message with its direction and kind, joins and
// leaves as events (never in the red of anomalies) and a room's participants; index.html
// links each conversation and each of its days. The rows are checked against what the
// archives were written with.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "host_test_support.h"
#include "imfilter/archive_format.hpp"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::host::testing::ScratchFolder;

constexpr uint32_t kMessage = imfilter::kKindMessage;
constexpr uint32_t kOffline = imfilter::kKindOfflineMessage;
constexpr uint32_t kJoin = imfilter::kKindJoinEvent;
constexpr uint32_t kLeave = imfilter::kKindLeaveEvent;
constexpr uint32_t kRoom = imfilter::kKindConferenceMessage;
constexpr uint32_t kMorning = 1173949200;  // 2007-03-15T09:00:00Z
constexpr uint32_t kDay = 86400;

// One row of a page, as the fixture wrote it: time of day, sender, direction, kind, text.
struct Row {
  std::string time;
  std::string sender;
  std::string direction;
  std::string kind;
  std::string text;
  bool event = false;
};

std::vector<Row> RowsOf(const std::string& html) {
  std::vector<Row> rows;
  const std::regex row(
      "<tr class=\"([a-z]+)\"><td class=\"time\"><time datetime=\"[^\"]*\">([^<]*)</time></td>"
      "<td>([^<]*)</td><td class=\"direction\">([^<]*)</td><td class=\"kind\">([^<]*)</td>"
      "<td>([^<]*)</td></tr>");
  for (auto r = std::sregex_iterator(html.begin(), html.end(), row); r != std::sregex_iterator();
       ++r) {
    rows.push_back({(*r)[2], (*r)[3], (*r)[4], (*r)[5], (*r)[6], (*r)[1] == "event"});
  }
  return rows;
}

bool operator==(const Row& a, const Row& b) {
  return a.time == b.time && a.sender == b.sender && a.direction == b.direction &&
         a.kind == b.kind && a.text == b.text && a.event == b.event;
}
void PrintTo(const Row& r, std::ostream* out) {
  *out << r.time << " " << r.sender << " " << r.direction << " " << r.kind << " " << r.text
       << (r.event ? " (event)" : "");
}

class ConversationPagesTest : public ::testing::Test {
 protected:
  ConversationPagesTest() {
    // bob on two days, the second day written first: the page orders them by day.
    profile_.WriteArchive(
        ArchiveBuilder("alice").Message(kMorning + kDay, kOffline, 1, "left you a note").bytes(),
        "bob", "alice", "20070316");
    profile_.WriteArchive(ArchiveBuilder("alice")
                              .Message(kMorning, kMessage, 0, "morning bob")
                              .Message(kMorning + 60, kMessage, 1, "morning alice")
                              .bytes(),
                          "bob", "alice", "20070315");
    profile_.WriteArchiveIn("Conferences",
                            ArchiveBuilder("alice")
                                .Event(kMorning, kJoin, "carol")
                                .Message(kMorning + 5, kRoom, 1, "hello room", "carol")
                                .Message(kMorning + 9, kRoom, 0, "hi carol", "alice")
                                .Event(kMorning + 30, kLeave, "carol")
                                .bytes(),
                            "club", "alice", "20070315");
    out_ = outputs_.path() / "out";
    const ToolRun run = RunImarchive({"batch", profile_.path().string(), "-o", out_.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }

  ScratchFolder profile_;
  ScratchFolder outputs_;
  fs::path out_;
};

TEST_F(ConversationPagesTest, APartnerAcrossItsDays) {
  const std::string page = ReadFile(out_ / "Conversations/Messages/bob.html");
  EXPECT_EQ(RowsOf(page),
            (std::vector<Row>{
                {"09:00:00Z", "alice", "sent", "Message Sent", "morning bob"},
                {"09:01:00Z", "bob", "received", "Message Received", "morning alice"},
                {"09:00:00Z", "bob", "received", "Offline Message Received", "left you a note"}}));
  // The jump list leads to each day's heading, in the order of the days.
  const std::size_t first = page.find("<h2 id=\"day-2007-03-15\">2007-03-15</h2>");
  const std::size_t second = page.find("<h2 id=\"day-2007-03-16\">2007-03-16</h2>");
  ASSERT_NE(first, std::string::npos) << page;
  ASSERT_NE(second, std::string::npos) << page;
  EXPECT_LT(first, second);
  EXPECT_LT(page.find("<a href=\"#day-2007-03-16\">2007-03-16</a>"), first);
  EXPECT_EQ(page.find("Participants"), std::string::npos) << "a partner is no room";

  const std::string index = ReadFile(out_ / "index.html");
  EXPECT_NE(index.find("<a href=\"Conversations/Messages/bob.html\">bob</a> (Messages): "
                       "<a href=\"Conversations/Messages/bob.html#day-2007-03-15\">2007-03-15</a> "
                       "<a href=\"Conversations/Messages/bob.html#day-2007-03-16\">2007-03-16</a>"),
            std::string::npos)
      << index;
  EXPECT_NE(ReadFile(out_ / "manifest.json").find("\"Conversations/Messages/bob.html\""),
            std::string::npos);
}

TEST_F(ConversationPagesTest, ARoomWithItsEventsAndParticipants) {
  const std::string page = ReadFile(out_ / "Conversations/Conferences/club.html");
  EXPECT_EQ(
      RowsOf(page),
      (std::vector<Row>{{"09:00:00Z", "carol", "in the room", "Conference Join",
                         "carol has joined the conference", true},
                        {"09:00:05Z", "carol", "in the room", "Conference Message", "hello room"},
                        {"09:00:09Z", "alice", "sent", "Conference Message", "hi carol"},
                        {"09:00:30Z", "carol", "in the room", "Conference Leave",
                         "carol has left the conference", true}}));
  EXPECT_NE(page.find("<li><a href=\"#participants\">Participants</a></li>"), std::string::npos);
  EXPECT_NE(page.find("<li>alice: 1 message</li>"), std::string::npos) << page;
  EXPECT_NE(page.find("<li>carol: 1 message; joined <time>2007-03-15T09:00:00Z</time>; left "
                      "<time>2007-03-15T09:00:30Z</time></li>"),
            std::string::npos)
      << page;
  // Events are grey and italic, and nothing on the page is in the colour of anomalies.
  EXPECT_NE(page.find("tr.event td{color:#555;font-style:italic}"), std::string::npos);
  EXPECT_EQ(page.find("#8b1a00"), std::string::npos);
  EXPECT_EQ(page.find("#c0392b"), std::string::npos);
  EXPECT_EQ(page.find("anomal"), std::string::npos);
}

// The matches of the first group of `pattern` in `text`, in order.
std::vector<std::string> MatchesOf(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex expression(pattern);
  for (auto m = std::sregex_iterator(text.begin(), text.end(), expression);
       m != std::sregex_iterator(); ++m) {
    found.push_back((*m)[1]);
  }
  return found;
}

// With --tz a page gives its times in that zone, as the documents of the same batch do: each
// row's time is the one its document gives the message (New York had begun daylight saving
// on 2007-03-11), and so are the participants' joins and leaves.
TEST_F(ConversationPagesTest, TimesInTheZoneOfTheDocuments) {
  const fs::path zoned = outputs_.path() / "zoned";
  const ToolRun run = RunImarchive(
      {"batch", profile_.path().string(), "-o", zoned.string(), "--tz", "America/New_York"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string page = ReadFile(zoned / "Conversations/Conferences/club.html");
  const std::string document = ReadFile(zoned / "Archive/Conferences/club/20070315-alice.html");
  const std::vector<std::string> shown = MatchesOf(page, "<time datetime=\"([^\"]*)\">");
  EXPECT_EQ(shown, MatchesOf(document, "<span class=\"date\">\\[([^\\]]*)\\]</span>"));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "2007-03-15T05:00:00-04:00");
  EXPECT_EQ(RowsOf(page).front().time, "05:00:00-04:00");
  EXPECT_NE(page.find("Times are in America/New_York"), std::string::npos) << page;
  EXPECT_NE(page.find("<li>carol: 1 message; joined <time>2007-03-15T05:00:00-04:00</time>; left "
                      "<time>2007-03-15T05:00:30-04:00</time></li>"),
            std::string::npos)
      << page;
}

}  // namespace
}  // namespace imarchive::testing
