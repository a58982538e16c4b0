// imarchive timeline end to end: the fields of each kind of record, times over the whole
// 32-bit range, record offsets behind records that make no paragraph, whole profiles in time
// order, CSV as spreadsheets read it, and agreement with the document on every prefix of an
// archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "archive_builder.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

using imfilter::host::testing::ScratchFolder;
using imfilter::testing::ArchiveBuilder;
using nlohmann::json;

constexpr uint32_t kJoin = 25;
constexpr uint32_t kLeave = 27;
constexpr uint32_t kConference = 29;
constexpr uint32_t kMessage = 6;
constexpr uint32_t kOffline = 26;

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

constexpr uint32_t kPassedOverTime = 1000;

// Records that make no paragraph (kinds 0 and 6 in turn); their trailer counts are not skipped.
void AddPassedOver(ArchiveBuilder& archive, int count) {
  for (int i = 0; i < count; ++i) {
    archive.Header(kPassedOverTime, i % 2 == 0 ? 0 : kMessage, 1, 0).U32(99);
  }
}

struct RecordCase {
  const char* name;
  int passedOverBefore;
  uint32_t time;
  uint32_t kind;
  uint32_t direction;
  const char* text;     // the body, or the member of an event
  const char* trailer;  // a conference member's name
  // Expected
  const char* datetime;
  const char* description;
  const char* sender;
  const char* sentOrReceived;
  const char* message;
};

// In time order, so that the timeline keeps the order of the file.
const RecordCase kRecordCases[] = {
    {"Midnight", 2, 0, kMessage, 0, "midnight", "", "1970-01-01T00:00:00Z", "Message Sent", "alice",
     "sent", "midnight"},
    {"LastSecondOfTheDay", 0, 86399, kMessage, 1, "late", "", "1970-01-01T23:59:59Z",
     "Message Received", "bob", "received", "late"},
    {"NextDayOffline", 0, 86400, kOffline, 1, "offline", "", "1970-01-02T00:00:00Z",
     "Message Received", "bob", "received", "offline"},
    {"ConferenceMember", 1, 1173964509, kConference, 1, "hello room", "eve (x)",
     "2007-03-15T13:15:09Z", "Conference Message", "eve (x)", "conference", "hello room"},
    {"ConferenceOwnMessage", 0, 1173964510, kConference, 0, "hi eve", "", "2007-03-15T13:15:10Z",
     "Conference Message", "alice", "sent", "hi eve"},
    {"ConferenceWithoutName", 0, 1173964600, kConference, 2, "who?", "", "2007-03-15T13:16:40Z",
     "Conference Message", "", "conference", "who?"},
    {"Join", 1, 1173964601, kJoin, 1, "carol", "", "2007-03-15T13:16:41Z", "Conference Join",
     "carol", "conference", "carol has joined the conference"},
    {"Leave", 0, 1173964700, kLeave, 1, "carol", "", "2007-03-15T13:18:20Z", "Conference Leave",
     "carol", "conference", "carol has left the conference"},
    {"UnknownKind", 0, 1173964701, 77, 1, "odd", "", "2007-03-15T13:18:21Z", "Message Received", "",
     "received", "odd"},
    {"InlineCodes", 0, 0x7FFFFFFF, kMessage, 0, "\x1b[1mbold\x1b[x1m text", "",
     "2038-01-19T03:14:07Z", "Message Sent", "alice", "sent", "bold text"},
    {"LastTimeBeforeTheEndMarker", 0, 0xFFFFFFFE, kMessage, 5, "direction 5", "",
     "2106-02-07T06:28:14Z", "Message Received", "bob", "received", "direction 5"},
};

TEST(Timeline, GivesEachRecordItsFieldsTimeAndOffset) {
  ArchiveBuilder archive("alice");
  std::vector<std::size_t> offsets;
  for (const RecordCase& c : kRecordCases) {
    AddPassedOver(archive, c.passedOverBefore);
    offsets.push_back(archive.size());
    if (c.kind == kJoin || c.kind == kLeave) {
      archive.Event(c.time, c.kind, c.text);
    } else {
      archive.Message(c.time, c.kind, c.direction, c.text, c.trailer);
    }
  }
  archive.EndMarker().Message(5, kMessage, 0, "behind the end");
  const ScratchFolder scratch;
  const std::filesystem::path file = scratch.WriteArchive(archive);

  const ToolRun run = RunImarchive({"timeline", file.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<json> entries = JsonLines(run.out);
  ASSERT_EQ(entries.size(), std::size(kRecordCases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RecordCase& c = kRecordCases[i];
    const json& entry = entries[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry.at("datetime"), c.datetime);
    EXPECT_EQ(entry.at("timestamp_desc"), c.description);
    EXPECT_EQ(entry.at("message"), c.message);
    EXPECT_EQ(entry.at("sender"), c.sender);
    EXPECT_EQ(entry.at("direction"), c.sentOrReceived);
    EXPECT_EQ(entry.at("partner"), "bob");
    EXPECT_EQ(entry.at("local_user"), "alice");
    EXPECT_EQ(entry.at("folder"), "Messages");
    EXPECT_EQ(entry.at("source_file"), "20070315-alice.dat");
    EXPECT_EQ(entry.at("offset"), offsets[i]);
  }
}

TEST(Timeline, ReadsAWholeProfileInTimeOrderAndNamesWhatItCannotRead) {
  const ScratchFolder profile;
  profile.WriteArchive(ArchiveBuilder("alice")
                           .Message(1000, kMessage, 0, "first")
                           .Message(3000, kMessage, 1, "third")
                           .bytes(),
                       "bob", "alice");
  profile.WriteArchiveIn(
      "Conferences", ArchiveBuilder("alice").Message(2000, kConference, 1, "second", "eve").bytes(),
      "club", "alice");
  const std::filesystem::path pipe = profile.path() / "Archive/Messages/carol/20070316-alice.dat";
  std::filesystem::create_directories(pipe.parent_path());
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::ofstream(profile.path() / "Archive/Messages/notes.txt") << "not an archive";
  const ScratchFolder elsewhere;
  const std::filesystem::path out = elsewhere.path() / "timeline.jsonl";

  const ToolRun run = RunImarchive({"timeline", profile.path().string(), "-o", out.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("imarchive: cannot open " + pipe.string() + ": not a regular file\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("skipped Archive/Messages/notes.txt: not in a partner's folder"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<json> entries = JsonLines(ReadFile(out));
  ASSERT_EQ(entries.size(), 3u);
  const struct {
    const char* message;
    const char* source;
    const char* folder;
    const char* partner;
  } expected[] = {
      {"first", "Archive/Messages/bob/20070315-alice.dat", "Messages", "bob"},
      {"second", "Archive/Conferences/club/20070315-alice.dat", "Conferences", "club"},
      {"third", "Archive/Messages/bob/20070315-alice.dat", "Messages", "bob"},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].at("message"), expected[i].message);
    EXPECT_EQ(entries[i].at("source_file"), expected[i].source);
    EXPECT_EQ(entries[i].at("folder"), expected[i].folder);
    EXPECT_EQ(entries[i].at("partner"), expected[i].partner);
  }
}

// Cells of RFC 4180 CSV text, row by row; rows must end with CRLF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::exchange(cell, {}));
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(std::exchange(cell, {}));
      rows.emplace_back();
      ++i;
    } else {
      EXPECT_NE(c, '\n') << "a line feed outside quotes without CR at " << i;
      cell += c;
    }
  }
  EXPECT_TRUE(rows.back().empty() && cell.empty()) << "the last row does not end with CRLF";
  rows.pop_back();
  return rows;
}

TEST(Timeline, WritesCsvThatSpreadsheetsOpenWithoutRunningFormulas) {
  const char* texts[] = {
      "=HYPERLINK(\"http://x\",\"y\")", "+1", "-1", "@SUM(A1)", "a, b", "say \"hi\"", "plain"};
  const char* shown[] = {
      "'=HYPERLINK(\"http://x\",\"y\")", "'+1", "'-1", "'@SUM(A1)", "a, b", "say \"hi\"", "plain"};
  ArchiveBuilder archive("alice");
  uint32_t time = 1173964509;
  for (const char* text : texts) archive.Message(time++, kMessage, 1, text);
  archive.Message(time, kConference, 1, "from a formula", "=cmd|' /C calc'!A0");
  const ScratchFolder scratch;
  const std::filesystem::path file = scratch.WriteArchive(archive);

  const ToolRun run = RunImarchive({"timeline", file.string(), "--to", "CSV"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind(
                "datetime,timestamp_desc,message,sender,direction,partner,local_user,folder,"
                "source_file,offset\r\n"
                "2007-03-15T13:15:09Z,Message Received,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","
                "bob,received,bob,alice,Messages,20070315-alice.dat,0\r\n",
                0),
            0u)
      << run.out;
  const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), std::size(texts) + 2);
  for (const std::vector<std::string>& row : rows) EXPECT_EQ(row.size(), 10u);
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(rows[i + 1][2], shown[i]);
  EXPECT_EQ(rows.back()[3], "'=cmd|' /C calc'!A0");
}

// The time of day as the document shows it: "(1:05:09 PM GMT)".
std::string DocumentTimestamp(uint32_t time) {
  const uint32_t seconds = time % 86400;
  const uint32_t hour = seconds / 3600;
  char text[32];
  std::snprintf(text, sizeof text, "(%u:%02u:%02u %s GMT)", hour % 12 == 0 ? 12 : hour % 12,
                seconds % 3600 / 60, seconds % 60, hour < 12 ? "AM" : "PM");
  return text;
}

// Every prefix of an archive, records cut anywhere: one entry per paragraph of the document,
// each with the offset and time of the record the paragraph came from. (A record that would be
// passed over makes a paragraph once it is cut short: its fields then read as 0xFFFFFFFF.)
TEST(Timeline, AgreesWithTheDocumentOnEveryPrefixOfAnArchive) {
  ArchiveBuilder archive("alice");
  std::map<std::size_t, uint32_t> timeAt;  // of each record, by its offset
  const auto mark = [&](uint32_t time) { timeAt[archive.size()] = time; };
  mark(kPassedOverTime);
  AddPassedOver(archive, 1);
  mark(3600);
  archive.Message(3600, kMessage, 0, "Morning");
  mark(43200);
  archive.Message(43200, kConference, 1, "hi", "zed");
  mark(50000);
  archive.Event(50000, kJoin, "carol");
  mark(kPassedOverTime);
  AddPassedOver(archive, 1);
  mark(kPassedOverTime);
  AddPassedOver(archive, 1);
  mark(86399);
  archive.Message(86399, kMessage, 1, "\x1b[1mbye");
  const std::vector<uint8_t>& whole = archive.bytes();

  const ScratchFolder scratch;
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    const std::filesystem::path file = scratch.WriteArchive(
        {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)}, "bob", "alice");
    const ToolRun timeline = RunImarchive({"timeline", file.string()});
    const ToolRun document = RunImarchive({"convert", file.string(), "--no-title"});
    // A cut record is an anomaly: converted, and said so.
    ASSERT_TRUE(timeline.exitCode == 0 || timeline.exitCode == 3) << timeline.err;
    ASSERT_TRUE(document.exitCode == 0 || document.exitCode == 3) << document.err;
    // In the order of the file, as the document has them, rather than in time order.
    std::vector<json> entries = JsonLines(timeline.out);
    std::ranges::stable_sort(
        entries, {}, [](const json& entry) { return entry.at("offset").get<std::size_t>(); });
    // The document's lines without the notes on the anomalies of their records.
    std::vector<std::string> lines = Lines(document.out);
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("[!] "); });
    constexpr std::size_t kHeaderLines = 3;
    ASSERT_EQ(entries.size() + kHeaderLines, lines.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::size_t offset = entries[i].at("offset");
      ASSERT_TRUE(timeAt.contains(offset)) << offset;
      EXPECT_LT(offset, length);
      const std::string& line = lines[kHeaderLines + i];
      EXPECT_TRUE(line.ends_with(entries[i].at("message").get<std::string>())) << line;
      if (offset + 4 <= length) {
        EXPECT_NE(line.find(DocumentTimestamp(timeAt[offset])), std::string::npos) << line;
      }
    }
  }
}

TEST(Timeline, RefusesBadCommandLines) {
  const ScratchFolder scratch;
  const std::string archive = scratch.WriteArchive(ArchiveBuilder("alice")).string();
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"timeline"}, 2, "SOURCE is required"},
      {{"timeline", archive, "--to", "xml"}, 2, "xml"},
      {{"timeline", archive, "-o", archive},
       2,
       "imarchive: the output " + archive + " is the archive " + archive + "\n"},
      {{"timeline", (scratch.path() / "no.dat").string()}, 1, "No such file or directory"},
      {{"timeline", (scratch.path() / "Archive").string()}, 2, "holds no Archive folder"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunImarchive(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace imarchive::testing
