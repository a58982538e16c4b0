// SPDX-License-Identifier: Apache-2.0
// A report shows each partner and room as one conversation across its days: a heading for
// each day in the chosen zone, a list of the days linking to them, the members of a room with
// their joins and leaves, and the direction and kind of every message. The fixture's messages
// are known here, with their UTC times: the day each falls on in a zone, its labels and the
// members' counts are worked out from them alone, and the report is read back against that.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;

constexpr int kSuccess = 0;

// One line of the fixture: its archive (folder/partner and file date), UTC time, speaker
// ("me", a partner, "NAME (offline)", or "* NAME" for a room's event) and text (or the
// event's verb, "joined" or "left").
struct Line {
  const char* archive;
  const char* date;  // YYYYMMDD
  const char* time;  // HH:MM:SS, UTC
  const char* speaker;
  const char* text;
};

// A room across three days (joins and leaves on each), bob across two days: around midnight
// UTC, so that Tokyo (UTC+9) and Los Angeles (UTC-7 in April 2007) put some on another day;
// and erin's messages, moved into the mobile folder.
constexpr Line kLines[] = {
    {"Conferences/club", "20070401", "10:00:00", "* carol", "joined"},
    {"Conferences/club", "20070401", "10:00:05", "carol", "club opens"},
    {"Conferences/club", "20070401", "10:01:00", "* dave", "joined"},
    {"Conferences/club", "20070401", "16:00:00", "dave", "late in the first day"},
    {"Conferences/club", "20070402", "03:00:00", "me", "early on the second"},
    {"Conferences/club", "20070402", "09:30:00", "* carol", "left"},
    {"Conferences/club", "20070403", "08:00:00", "* carol", "joined"},
    {"Conferences/club", "20070403", "08:10:00", "carol", "back on the third"},
    {"Conferences/club", "20070403", "23:30:00", "* dave", "left"},
    {"Messages/bob", "20070401", "12:00:00", "bob", "noon with bob"},
    {"Messages/bob", "20070401", "20:30:00", "me", "evening reply"},
    {"Messages/bob", "20070402", "02:00:00", "bob (offline)", "left while away"},
    {"Messages/bob", "20070402", "07:00:00", "me", "morning reply"},
    {"Messages/erin", "20070402", "11:00:00", "erin", "from the phone"},
    {"Messages/erin", "20070402", "11:05:00", "me", "to the phone"},
};

bool IsEvent(const Line& line) { return line.speaker[0] == '*'; }
bool InRoom(const Line& line) { return std::string(line.archive).starts_with("Conferences/"); }
bool IsMobile(const Line& line) { return std::string(line.archive) == "Messages/erin"; }

// The text the report shows for the line.
std::string ShownText(const Line& line) {
  if (!IsEvent(line)) return line.text;
  const std::string name = std::string(line.speaker).substr(2);
  return name + (std::string(line.text) == "joined" ? " has joined the conference"
                                                    : " has left the conference");
}

// The direction and kind, as the timeline names them.
std::string Labels(const Line& line) {
  const std::string speaker = line.speaker;
  if (IsEvent(line)) {
    return std::string("conference<br>") +
           (std::string(line.text) == "joined" ? "Conference Join" : "Conference Leave");
  }
  if (InRoom(line))
    return speaker == "me" ? "sent<br>Conference Message" : "conference<br>Conference Message";
  std::string labels = speaker == "me"                   ? "sent<br>Message Sent"
                       : speaker.ends_with(" (offline)") ? "received<br>Offline Message Received"
                                                         : "received<br>Message Received";
  if (IsMobile(line)) labels += "<br>Mobile Messages";
  return labels;
}

// The day (YYYY-MM-DD) of the line's moment at `offsetHours` from UTC.
std::string DayOf(const Line& line, int offsetHours) {
  using namespace std::chrono;
  const std::string date = line.date;
  const std::string time = line.time;
  const sys_days day{year{std::stoi(date.substr(0, 4))} / std::stoi(date.substr(4, 2)) /
                     std::stoi(date.substr(6, 2))};
  const sys_seconds moment = day + hours{std::stoi(time.substr(0, 2)) + offsetHours} +
                             minutes{std::stoi(time.substr(3, 2))} +
                             seconds{std::stoi(time.substr(6, 2))};
  const year_month_day local{floor<days>(moment)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(local.year()),
                static_cast<unsigned>(local.month()), static_cast<unsigned>(local.day()));
  return text;
}

// The line's UTC time as the report shows it.
std::string UtcOf(const Line& line) {
  const std::string date = line.date;
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + "T" + line.time +
         "Z";
}

// The profile of kLines; erin's archive moved into the mobile folder.
fs::path MakeProfile(const fs::path& folder) {
  std::string description = "user alice\n";
  std::string archive;
  for (const Line& line : kLines) {
    const std::string here = std::string(line.archive) + " " + line.date;
    if (here != archive) description += "archive " + here + "\n";
    archive = here;
    description += std::string(line.time) + " " + line.speaker + (IsEvent(line) ? " " : ": ") +
                   line.text + "\n";
  }
  fs::create_directories(folder);
  std::ofstream(folder / "description.txt") << description;
  const ToolRun run =
      RunProgram(MAKE_SAMPLES_PATH, {(folder / "description.txt").string(), folder.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const fs::path archives = folder / "alice" / "Archive";
  fs::create_directories(archives / "Mobile Messages");
  fs::rename(archives / "Messages" / "erin", archives / "Mobile Messages" / "erin");
  return folder / "alice";
}

// What a report's pages show, in the order of their pages: each day heading (its date, its id
// if any) and each message row (its classes, labels and text, under the heading before it).
struct Shown {
  struct Heading {
    std::string page;
    std::string date;
    std::string id;
  };
  std::vector<Heading> headings;
  // By each row's UTC time (each line of the fixture has its own): the dates of the headings
  // above it, its labels, classes and text.
  std::map<std::string, std::vector<std::string>> dayOf;
  std::map<std::string, std::string> labelsOf;
  std::map<std::string, std::string> classesOf;
  std::map<std::string, std::string> textOf;
  std::map<std::string, std::string> localOf;  // the time in the zone, when one is shown
  std::vector<std::pair<std::string, std::string>> dayLinks;  // page, href
  std::map<std::string, std::string> roomMembers;             // name: the row's cells
};

void Read(const std::string& page, const std::string& html, Shown& shown) {
  static const std::regex piece(
      "<h3 class=\"day\"( id=\"([^\"]*)\")?>([0-9-]{10})( \\(continued\\))?</h3>"
      "|<tr class=\"([^\"]*)\"[^>]*><td class=\"time\">([^<]*)(<br>([^<]*))?</td>.*?"
      "<td class=\"kind\">(.*?)</td><td class=\"message\">(.*?)</td>");
  std::optional<std::string> day;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), piece);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    if (match[3].matched) {
      day = match[3].str();
      shown.headings.push_back({page, *day, match[2].str()});
      continue;
    }
    const std::string utc = match[6].str();
    shown.dayOf[utc].push_back(day.value_or("none"));
    shown.localOf[utc] = match[8].str();
    shown.labelsOf[utc] = match[9].str();
    shown.classesOf[utc] = match[5].str();
    shown.textOf[utc] = match[10].str();
  }
  for (std::size_t nav = html.find("<nav class=\"days\">"); nav != std::string::npos;
       nav = html.find("<nav class=\"days\">", nav + 1)) {
    const std::string list = html.substr(nav, html.find("</nav>", nav) - nav);
    static const std::regex link("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), link);
         it != std::sregex_iterator(); ++it) {
      shown.dayLinks.emplace_back(page, (*it)[1].str());
    }
  }
  static const std::regex member("<tr><td>([a-z]+)</td><td class=\"number\">(.*?)</tr>");
  const std::size_t members = html.find("<table class=\"participants\">");
  if (members != std::string::npos) {
    const std::string table = html.substr(members, html.find("</table>", members) - members);
    for (auto it = std::sregex_iterator(table.begin(), table.end(), member);
         it != std::sregex_iterator(); ++it) {
      shown.roomMembers[(*it)[1].str()] = (*it)[2].str();
    }
  }
}

// Every page of the report at `output` (a file, or a folder of pages).
std::map<std::string, std::string> Pages(const fs::path& output) {
  std::map<std::string, std::string> pages;
  if (fs::is_regular_file(output)) {
    pages[""] = ReadFile(output);
    return pages;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(output)) {
    pages[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return pages;
}

TEST(ReportConversations, EachDayHeadedInItsZoneWithLinksLabelsAndTheRoomsMembers) {
  const ScratchFolder scratch;
  const fs::path profile = MakeProfile(scratch.path() / "profile");
  const fs::path casePath = scratch.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", profile.string(), "-o", casePath.string(), "-q"}).exitCode,
            kSuccess);

  struct Zone {
    const char* name;  // none: UTC
    int offsetHours;   // in April 2007
  };
  const Zone zones[] = {{nullptr, 0}, {"Asia/Tokyo", 9}, {"America/Los_Angeles", -7}};
  struct Form {
    const char* output;
    const char* pageMessages;  // for a folder of pages
  };
  const Form forms[] = {{"report.html", nullptr}, {"pages", "2"}};
  for (const std::string& source : {casePath.string(), profile.string()}) {
    for (const Zone& zone : zones) {
      for (const Form& form : forms) {
        const std::string what =
            source + " in " + (zone.name ? zone.name : "UTC") + " to " + form.output;
        const fs::path output = scratch.path() / form.output;
        fs::remove_all(output);
        std::vector<std::string> arguments = {"report", source, "-o", output.string()};
        if (zone.name != nullptr) arguments.insert(arguments.end(), {"--tz", zone.name});
        if (form.pageMessages != nullptr) {
          arguments.insert(arguments.end(), {"--page-messages", form.pageMessages});
        }
        const ToolRun run = RunImarchive(arguments);
        ASSERT_EQ(run.exitCode, kSuccess) << what << ": " << run.err;
        const std::map<std::string, std::string> pages = Pages(output);
        Shown shown;
        for (const auto& [name, html] : pages) Read(name, html, shown);

        // Each message once, under the heading of its day in the zone, with its labels; an
        // event in the room's event style, never as an anomaly.
        std::set<std::string> moments;
        for (const Line& line : kLines) {
          const std::string text = UtcOf(line);
          moments.insert(text);
          EXPECT_EQ(shown.textOf[text], ShownText(line)) << what << ": " << text;
          ASSERT_EQ(shown.dayOf[text].size(), 1u) << what << ": " << text;
          EXPECT_EQ(shown.dayOf[text].front(), DayOf(line, zone.offsetHours))
              << what << ": " << text;
          EXPECT_EQ(shown.labelsOf[text], Labels(line)) << what << ": " << text;
          // The local time beside it falls on that day, at the zone's offset.
          if (zone.name != nullptr) {
            char offset[8];
            std::snprintf(offset, sizeof offset, "%+03d:00", zone.offsetHours);
            const std::string local = shown.localOf[text];
            EXPECT_TRUE(local.starts_with(DayOf(line, zone.offsetHours) + "T")) << what << local;
            EXPECT_TRUE(local.ends_with(offset)) << what << ": " << local;
          }
          const std::string classes = shown.classesOf[text];
          EXPECT_EQ(classes.find("event") != std::string::npos, IsEvent(line)) << what << text;
          EXPECT_EQ(classes.find("anomaly"), std::string::npos) << what << ": " << text;
        }
        EXPECT_EQ(shown.dayOf.size(), moments.size()) << what << ": no message but the fixture's";

        // A conversation per partner and room; each day headed with an id once, and each
        // heading's id unique in the report.
        std::map<std::string, std::size_t> withId;
        std::set<std::string> ids;
        for (const Shown::Heading& heading : shown.headings) {
          if (heading.id.empty()) continue;
          EXPECT_TRUE(ids.insert(heading.id).second) << what << ": " << heading.id;
          EXPECT_TRUE(heading.id.ends_with(heading.date)) << what << ": " << heading.id;
        }
        std::set<std::pair<std::string, std::string>> expectedDays;  // conversation, day
        for (const Line& line : kLines) {
          expectedDays.insert({line.archive, DayOf(line, zone.offsetHours)});
        }
        EXPECT_EQ(ids.size(), expectedDays.size()) << what;
        // The jump list of each conversation leads to a heading of that id on its page.
        EXPECT_EQ(shown.dayLinks.size(), expectedDays.size()) << what;
        for (const auto& [page, href] : shown.dayLinks) {
          const std::size_t hash = href.find('#');
          ASSERT_NE(hash, std::string::npos) << what << ": " << href;
          const std::string target = hash == 0 ? page : href.substr(0, hash);
          const std::string id = href.substr(hash + 1);
          EXPECT_TRUE(std::ranges::any_of(shown.headings,
                                          [&](const Shown::Heading& heading) {
                                            return heading.page == target && heading.id == id;
                                          }))
              << what << ": " << page << " links to " << href;
        }

        // The room's members: messages, joins and leaves counted from the fixture.
        std::map<std::string, std::string> members;
        for (const std::string name : {"carol", "dave", "alice"}) {
          std::size_t said = 0, joins = 0, leaves = 0;
          for (const Line& line : kLines) {
            if (!InRoom(line)) continue;
            const std::string speaker = line.speaker;
            if (IsEvent(line) && speaker.substr(2) == name) {
              ++(std::string(line.text) == "joined" ? joins : leaves);
            } else if (!IsEvent(line) &&
                       (speaker == name || (speaker == "me" && name == "alice"))) {
              ++said;
            }
          }
          const auto times = [](std::size_t n) {
            return n == 0   ? std::string("never")
                   : n == 1 ? std::string("once")
                   : n == 2 ? std::string("twice")
                            : std::to_string(n) + " times";
          };
          static const std::regex cells(
              "(\\d+)</td><td>([a-z0-9 ]+)(, first [^<]*)?</td><td>([a-z0-9 ]+)(, last "
              "[^<]*)?</td>");
          std::smatch match;
          const std::string& row = shown.roomMembers[name];
          ASSERT_TRUE(std::regex_match(row, match, cells)) << what << ": " << name << ": " << row;
          EXPECT_EQ(match[1].str(), std::to_string(said)) << what << ": " << name;
          EXPECT_EQ(match[2].str(), times(joins)) << what << ": " << name;
          EXPECT_EQ(match[4].str(), times(leaves)) << what << ": " << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace imarchive::testing
