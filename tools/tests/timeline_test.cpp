// SPDX-License-Identifier: Apache-2.0
// imarchive timeline end to end: the fields of each kind of record, times over the whole
// 32-bit range, record offsets behind records that make no paragraph, whole profiles in time
// order, CSV as spreadsheets read it, agreement with the document on every prefix of an
// archive, and more rows than memory holds, streamed or merged.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "archive_builder.h"
#include "base/path_text.h"
#include "csv_rows.h"
#include "evidence/sha256.h"
#include "host_test_support.h"
#include "json_lines.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kConferenceKind;
using imfilter::fixtures::kJoinKind;
using imfilter::fixtures::kLeaveKind;
using imfilter::fixtures::kMessageKind;
using imfilter::fixtures::kOfflineKind;
using imfilter::host::testing::ScratchFolder;
using nlohmann::json;

std::string Sha256Of(const std::filesystem::path& file) {
  const Expected<std::string> digest = Sha256OfFile(file);
  return digest ? *digest : digest.Error();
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
    archive.Header(kPassedOverTime, i % 2 == 0 ? 0 : kMessageKind, 1, 0).U32(99);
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
  const char* anomaly;  // of the record, the archive being of 2007-03-15
};

// In time order, so that the timeline keeps the order of the file.
const RecordCase kRecordCases[] = {
    {"Midnight", 2, 0, kMessageKind, 0, "midnight", "", "1970-01-01T00:00:00Z", "Message Sent",
     "alice", "sent", "midnight", "out-of-day"},
    {"LastSecondOfTheDay", 0, 86399, kMessageKind, 1, "late", "", "1970-01-01T23:59:59Z",
     "Message Received", "bob", "received", "late", "out-of-day"},
    {"NextDayOffline", 0, 86400, kOfflineKind, 1, "offline", "", "1970-01-02T00:00:00Z",
     "Offline Message Received", "bob", "received", "offline", "out-of-day"},
    {"OfflineSent", 0, 86401, kOfflineKind, 0, "sent offline", "", "1970-01-02T00:00:01Z",
     "Offline Message Sent", "alice", "sent", "sent offline", "out-of-day"},
    {"LeapDayOfACenturyYear", 0, 951868799, kMessageKind, 0, "leap", "", "2000-02-29T23:59:59Z",
     "Message Sent", "alice", "sent", "leap", "out-of-day"},
    {"ConferenceMember", 1, 1173964509, kConferenceKind, 1, "hello room", "eve (x)",
     "2007-03-15T13:15:09Z", "Conference Message", "eve (x)", "conference", "hello room", ""},
    {"ConferenceOwnMessage", 0, 1173964510, kConferenceKind, 0, "hi eve", "",
     "2007-03-15T13:15:10Z", "Conference Message", "alice", "sent", "hi eve", ""},
    {"ConferenceWithoutName", 0, 1173964600, kConferenceKind, 2, "who?", "", "2007-03-15T13:16:40Z",
     "Conference Message", "", "conference", "who?", ""},
    {"Join", 1, 1173964601, kJoinKind, 1, "carol", "", "2007-03-15T13:16:41Z", "Conference Join",
     "carol", "conference", "carol has joined the conference", ""},
    {"Leave", 0, 1173964700, kLeaveKind, 1, "carol", "", "2007-03-15T13:18:20Z", "Conference Leave",
     "carol", "conference", "carol has left the conference", ""},
    {"UnknownKind", 0, 1173964701, 77, 1, "odd", "", "2007-03-15T13:18:21Z", "Message Received", "",
     "received", "odd", "unknown-kind"},
    {"InlineCodes", 0, 0x7FFFFFFF, kMessageKind, 0, "\x1b[1mbold\x1b[x1m text", "",
     "2038-01-19T03:14:07Z", "Message Sent", "alice", "sent", "bold text", "out-of-day"},
    {"FirstTimePastSigned32Bits", 0, 0x80000000, kMessageKind, 1, "later", "",
     "2038-01-19T03:14:08Z", "Message Received", "bob", "received", "later", "out-of-day"},
    {"NoLeapDayInACenturyYear", 0, 4107542400, kMessageKind, 1, "march", "", "2100-03-01T00:00:00Z",
     "Message Received", "bob", "received", "march", "out-of-day"},
    {"LastTimeBeforeTheEndMarker", 0, 0xFFFFFFFE, kMessageKind, 5, "direction 5", "",
     "2106-02-07T06:28:14Z", "Message Received", "bob", "received", "direction 5", "out-of-day"},
};

constexpr const char* kAnomalyRow = "Archive Anomaly";

bool IsAnomalyRow(const json& entry) { return entry.at("timestamp_desc") == kAnomalyRow; }

// The rows of messages and events, without the rows of anomalies.
std::vector<json> MessageRows(const std::vector<json>& entries) {
  std::vector<json> rows;
  std::ranges::copy_if(entries, std::back_inserter(rows),
                       [](const json& entry) { return !IsAnomalyRow(entry); });
  return rows;
}

TEST(Timeline, GivesEachRecordItsFieldsTimeAndOffset) {
  ArchiveBuilder archive("alice");
  std::vector<std::size_t> offsets;
  for (const RecordCase& c : kRecordCases) {
    AddPassedOver(archive, c.passedOverBefore);
    offsets.push_back(archive.size());
    if (c.kind == kJoinKind || c.kind == kLeaveKind) {
      archive.Event(c.time, c.kind, c.text);
    } else {
      archive.Message(c.time, c.kind, c.direction, c.text, c.trailer);
    }
  }
  const std::size_t endMark = archive.size();
  archive.EndMarker().Message(5, kMessageKind, 0, "behind the end");
  const ScratchFolder scratch;
  const std::filesystem::path file = scratch.WriteArchive(archive);

  const ToolRun run = RunImarchive({"timeline", file.string()});
  ASSERT_EQ(run.exitCode, 3) << run.err;  // converted, with anomalies
  EXPECT_EQ(run.err, "");
  const std::vector<json> all = JsonLines(run.out);
  const std::vector<json> entries = MessageRows(all);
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
    EXPECT_EQ(entry.at("anomaly"), c.anomaly);
    EXPECT_EQ(entry.at("sha256"), Sha256Of(file));
  }
  // The records passed over make no row of their own but their anomaly's, with their time;
  // the bytes behind the end mark have no time and come last.
  std::vector<json> anomalies;
  std::ranges::copy_if(all, std::back_inserter(anomalies), IsAnomalyRow);
  ASSERT_EQ(anomalies.size(), 5u);
  for (std::size_t i = 0; i + 1 < anomalies.size(); ++i) {
    EXPECT_EQ(anomalies[i].at("anomaly"), "out-of-day");
    EXPECT_EQ(anomalies[i].at("datetime"), "1970-01-01T00:16:40Z");
  }
  EXPECT_EQ(all.back().at("anomaly"), "after-end-mark");
  EXPECT_EQ(all.back().at("datetime"), "");
  EXPECT_EQ(all.back().at("offset"), endMark + 4);
  EXPECT_EQ(all.back().at("sha256"), Sha256Of(file));
}

TEST(Timeline, ReadsAWholeProfileInTimeOrderAndNamesWhatItCannotRead) {
  const ScratchFolder profile;
  profile.WriteArchive(ArchiveBuilder("alice")
                           .Message(1000, kMessageKind, 0, "first")
                           .Message(3000, kMessageKind, 1, "third")
                           .bytes(),
                       "bob", "alice");
  profile.WriteArchiveIn(
      "Conferences",
      ArchiveBuilder("alice").Message(2000, kConferenceKind, 1, "second", "eve").bytes(), "club",
      "alice");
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

// CSV keeps every value exactly as JSON Lines has it; with --csv-formula-guard a value a
// spreadsheet would take for a formula gets a quote in front.
// A file of the profile that is no archive is named and said in the exit status, as batch says
// it: 3, everything read but not everything was an archive.
TEST(Timeline, ASkippedFileIsInTheExitStatus) {
  constexpr uint32_t kOnTheFilesDay = 1173949925;  // 2007-03-15 09:12:05 UTC
  const ScratchFolder profile;
  profile.WriteArchive(
      ArchiveBuilder("alice").Message(kOnTheFilesDay, kMessageKind, 0, "hi").bytes(), "bob",
      "alice");
  const ToolRun clean = RunImarchive({"timeline", profile.path().string()});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  const std::filesystem::path stray = profile.path() / "Archive/Messages/notes.txt";
  std::ofstream(stray) << "not an archive";
  const ToolRun skipping = RunImarchive({"timeline", profile.path().string()});
  EXPECT_EQ(skipping.exitCode, 3);
  EXPECT_NE(skipping.err.find("skipped Archive/Messages/notes.txt"), std::string::npos)
      << skipping.err;
  EXPECT_EQ(JsonLines(skipping.out).size(), JsonLines(clean.out).size());
}

TEST(Timeline, WritesCsvWithExactValuesAndOnRequestWithoutFormulas) {
  const char* texts[] = {
      "=HYPERLINK(\"http://x\",\"y\")", "+1", "-1", "@SUM(A1)", "a, b", "say \"hi\"", "plain"};
  const char* guarded[] = {
      "'=HYPERLINK(\"http://x\",\"y\")", "'+1", "'-1", "'@SUM(A1)", "a, b", "say \"hi\"", "plain"};
  ArchiveBuilder archive("alice");
  uint32_t time = 1173964509;
  for (const char* text : texts) archive.Message(time++, kMessageKind, 1, text);
  archive.Message(time, kConferenceKind, 1, "from a formula", "=cmd|' /C calc'!A0");
  archive.Message(time + 1, kMessageKind, 0, "cut short");
  const ScratchFolder scratch;
  std::vector<uint8_t> bytes = archive.bytes();
  bytes.resize(bytes.size() - 6);  // its trailer count and 2 body bytes cut: an anomaly
  const std::filesystem::path file = scratch.WriteArchive(bytes, "bob", "alice");

  const ToolRun jsonRun = RunImarchive({"timeline", file.string()});
  const ToolRun csvRun = RunImarchive({"timeline", file.string(), "--to", "CSV"});
  const ToolRun guardedRun =
      RunImarchive({"timeline", file.string(), "--to", "csv", "--csv-formula-guard"});
  ASSERT_EQ(csvRun.exitCode, 3) << csvRun.err;
  ASSERT_EQ(guardedRun.exitCode, 3) << guardedRun.err;
  const std::string sha = Sha256Of(file);
  EXPECT_EQ(csvRun.out.rfind(
                "datetime,timestamp_desc,message,sender,direction,partner,local_user,folder,"
                "source_file,offset,sha256,anomaly,recovered,damaged\r\n"
                "2007-03-15T13:15:09Z,Message Received,\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","
                "bob,received,bob,alice,Messages,20070315-alice.dat,0," +
                    sha + ",,false,false\r\n",
                0),
            0u)
      << csvRun.out;

  const std::vector<std::vector<std::string>> rows = ParseCsv(csvRun.out);
  const std::vector<json> entries = JsonLines(jsonRun.out);
  ASSERT_EQ(rows.size(), entries.size() + 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::vector<std::string>& row = rows[i + 1];
    ASSERT_EQ(row.size(), rows[0].size());
    for (std::size_t field = 0; field < row.size(); ++field) {
      const json& value = entries[i].at(rows[0][field]);
      EXPECT_EQ(row[field], value.is_string() ? value.get<std::string>() : value.dump())
          << rows[0][field];
    }
  }
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(rows[i + 1][2], texts[i]);
  // The cut record's row, then its anomaly's sentence as a row of its own.
  ASSERT_GE(entries.size(), 2u);
  const json& cut = entries[entries.size() - 2];
  EXPECT_EQ(cut.at("anomaly"), "body-cut");
  EXPECT_TRUE(cut.at("message").get<std::string>().starts_with("cut sho"));
  EXPECT_EQ(entries.back().at("timestamp_desc"), "Archive Anomaly");
  EXPECT_EQ(entries.back().at("anomaly"), "body-cut");
  EXPECT_EQ(entries.back().at("offset"), cut.at("offset"));

  const std::vector<std::vector<std::string>> guardedRows = ParseCsv(guardedRun.out);
  ASSERT_EQ(guardedRows.size(), rows.size());
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(guardedRows[i + 1][2], guarded[i]);
  EXPECT_EQ(guardedRows[std::size(texts) + 1][3], "'=cmd|' /C calc'!A0");
}

// Every prefix of an archive, records cut anywhere: one entry per paragraph of the document,
// each with the offset and time of the record the paragraph came from, and the time as the
// document shows it. (A record that would be
// passed over makes a paragraph once it is cut short: its fields then read as 0xFFFFFFFF.)
TEST(Timeline, AgreesWithTheDocumentOnEveryPrefixOfAnArchive) {
  ArchiveBuilder archive("alice");
  struct Time {
    const char* datetime;
    const char* shown;  // in the document
  };
  const Time passedOver{"1970-01-01T00:16:40Z", "(12:16:40 AM GMT)"};  // kPassedOverTime
  std::map<std::size_t, Time> timeAt;  // of each record, by its offset
  const auto mark = [&](Time time) { timeAt[archive.size()] = time; };
  mark(passedOver);
  AddPassedOver(archive, 1);
  mark({"1970-01-01T01:00:00Z", "(1:00:00 AM GMT)"});
  archive.Message(3600, kMessageKind, 0, "Morning");
  mark({"1970-01-01T12:00:00Z", "(12:00:00 PM GMT)"});
  archive.Message(43200, kConferenceKind, 1, "hi", "zed");
  mark({"1970-01-01T13:53:20Z", "(1:53:20 PM GMT)"});
  archive.Event(50000, kJoinKind, "carol");
  mark(passedOver);
  AddPassedOver(archive, 1);
  mark(passedOver);
  AddPassedOver(archive, 1);
  mark({"1970-01-01T23:59:59Z", "(11:59:59 PM GMT)"});
  archive.Message(86399, kMessageKind, 1, "\x1b[1mbye");
  const std::vector<uint8_t>& whole = archive.bytes();

  const ScratchFolder scratch;
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    const std::filesystem::path file = scratch.WriteArchive(
        {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)}, "bob", "alice");
    const ToolRun timeline = RunImarchive({"timeline", file.string()});
    const ToolRun document = RunImarchive({"convert", file.string(), "--no-title"});
    // The records' times are not of the archive's day: always anomalies.
    ASSERT_EQ(timeline.exitCode, 3) << timeline.err;
    ASSERT_EQ(document.exitCode, 3) << document.err;
    const std::vector<json> all = JsonLines(timeline.out);
    // A prefix that ends inside a record: the check names the bytes from that record's start,
    // on the row of their paragraph or on a row of their own, as a cut record or as bytes that
    // make no record (the times here are not of the archive's day, so they may be either).
    const std::size_t lastStart = std::prev(timeAt.upper_bound(length))->first;
    if (length != whole.size() && !timeAt.contains(length)) {
      const bool named = std::ranges::any_of(all, [&](const json& entry) {
        const std::string kinds = entry.at("anomaly");
        return entry.at("offset") == lastStart &&
               (kinds.find("-cut") != std::string::npos ||
                kinds.find("trailing-bytes") != std::string::npos);
      });
      EXPECT_TRUE(named) << timeline.out;
    }
    // In the order of the file, as the document has them, rather than in time order.
    std::vector<json> entries = MessageRows(all);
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
        EXPECT_EQ(entries[i].at("datetime"), timeAt[offset].datetime);
        EXPECT_NE(line.find(timeAt[offset].shown), std::string::npos) << line;
      }
    }
  }
}

// An archive of the day it is named for, so that only the damage added makes anomalies.
ArchiveBuilder SoundArchive() {
  ArchiveBuilder archive("alice");
  archive.Message(1173964509, kMessageKind, 0, "Morning Bob")
      .Message(1173964510, kMessageKind, 1, "Hi");
  return archive;
}

TEST(Timeline, NamesEachAnomalyOnItsRecordsRowOrOnARowOfItsOwn) {
  const std::vector<uint8_t> sound = SoundArchive().bytes();
  const auto with = [&](const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> bytes = sound;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string date;
    std::size_t offset;
    const char* anomaly;
    const char* datetime;  // of the row that names it
  } cases[] = {
      {"junk appended", with(ArchiveBuilder().Raw("JUNKJUNKJU").bytes()), "20070315", sound.size(),
       "trailing-bytes", nullptr},
      {"zero tail", with(std::vector<uint8_t>(10, 0)), "20070315", sound.size(), "zero-tail",
       nullptr},
      {"body cut",
       with(ArchiveBuilder("alice").Header(1173964511, kMessageKind, 0, 50).Body("x").bytes()),
       "20070315", sound.size(), "body-cut", "2007-03-15T13:15:11Z"},
      {"behind the end mark", with(ArchiveBuilder().EndMarker().Raw("later").bytes()), "20070315",
       sound.size() + 4, "after-end-mark", ""},
      {"no valid date", sound, "20071399", 0, "bad-file-date", ""},
  };
  const ScratchFolder scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = scratch.WriteArchive(c.bytes, "bob", "alice", c.date);
    const ToolRun run = RunImarchive({"timeline", file.string()});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::vector<json> entries = JsonLines(run.out);
    const auto named = std::ranges::find_if(
        entries, [&](const json& entry) { return entry.at("anomaly") == c.anomaly; });
    ASSERT_NE(named, entries.end()) << run.out;
    EXPECT_EQ(named->at("offset"), c.offset);
    if (c.datetime != nullptr) {
      EXPECT_EQ(named->at("datetime"), c.datetime);
    }
    if (IsAnomalyRow(*named)) {
      EXPECT_NE(named->at("message").get<std::string>().find(std::to_string(c.offset)),
                std::string::npos);
      EXPECT_EQ(*named, entries.back()) << "a row without a time comes last";
    }
    EXPECT_EQ(MessageRows(entries).size(), 2u + (c.offset == sound.size() ? 1 : 0));
    std::filesystem::remove_all(scratch.path() / "Archive");
  }
}

// Names that are not UTF-8 or hold control bytes are written reversibly, and the path written
// leads back to the file.
TEST(Timeline, NamesKeepTheirBytesAndLeadBackToTheFile) {
  const ScratchFolder profile;
  const std::filesystem::path file =
      profile.WriteArchive(SoundArchive().bytes(), "caf\xe9\tx", "al\x7f");
  for (const char* format : {"jsonl", "csv"}) {
    SCOPED_TRACE(format);
    const ToolRun run = RunImarchive({"timeline", profile.path().string(), "--to", format});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string partner, localUser, source;
    if (std::string(format) == "csv") {
      const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
      ASSERT_EQ(rows.size(), 3u);
      partner = rows[1][5];
      localUser = rows[1][6];
      source = rows[1][8];
    } else {
      const std::vector<json> entries = JsonLines(run.out);
      ASSERT_EQ(entries.size(), 2u);
      partner = entries[0].at("partner");
      localUser = entries[0].at("local_user");
      source = entries[0].at("source_file");
    }
    EXPECT_EQ(partner, "caf%E9%09x");
    EXPECT_EQ(localUser, "al%7F");
    EXPECT_EQ(source, "Archive/Messages/caf%E9%09x/20070315-al%7F.dat");
    const std::optional<std::string> bytes = OriginalBytes(source);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::filesystem::equivalent(profile.path() / *bytes, file));
  }
}

// A renamed (or carved) archive read with what its name no longer says gives the rows of the
// original; values the filter could not take as given are refused.
TEST(Timeline, TakesUserPartnerAndDateForARenamedArchive) {
  const ScratchFolder scratch;
  const std::filesystem::path original =
      scratch.WriteArchive(SoundArchive().bytes(), "bob", "alice");
  const std::filesystem::path renamed = scratch.path() / "carved.bin";
  std::filesystem::copy_file(original, renamed);

  const ToolRun before = RunImarchive({"timeline", original.string()});
  const ToolRun bare = RunImarchive({"timeline", renamed.string()});
  const ToolRun given = RunImarchive(
      {"timeline", renamed.string(), "--user", "alice", "--partner", "bob", "--date", "20070315"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_EQ(bare.exitCode, 3) << "without the name the date and the user id are missing";
  ASSERT_EQ(given.exitCode, 0) << given.err;
  const std::vector<json> expected = JsonLines(before.out);
  const std::vector<json> got = JsonLines(given.out);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (const char* field : {"datetime", "message", "sender", "partner", "local_user", "sha256"}) {
      EXPECT_EQ(got[i].at(field), expected[i].at(field)) << field;
    }
    EXPECT_EQ(got[i].at("source_file"), "carved.bin");
  }

  const std::string file = renamed.string();
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } refused[] = {
      {{"timeline", file, "--user", "a-b"}, "--user cannot hold '-'"},
      {{"timeline", file, "--user", "alice", "--date", "20071399"}, "--date must be a valid date"},
      {{"timeline", file, "--partner", "bob"}, "give --user too"},
      {{"timeline", scratch.path().string(), "--user", "alice"}, "not a profile"},
      {{"convert", file, "--partner", "a/b", "--user", "alice"}, "--partner cannot hold '/'"},
  };
  for (const auto& c : refused) {
    const ToolRun run = RunImarchive(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// The records recovered behind a damaged one are read as the archive's own: the partner's
// lines name the partner of the folder, the local user's the user of the name.
TEST(Timeline, RecoveredRecordsNameThePartnerOfTheirFolder) {
  constexpr uint32_t kMorning = 1173949200;  // 2007-03-15T09:00:00Z
  constexpr std::size_t kLengthAt = 12;      // the length field in a record header
  ArchiveBuilder archive("alice");
  std::vector<std::size_t> starts;
  for (uint32_t i = 0; i < 8; ++i) {
    starts.push_back(archive.bytes().size());
    archive.Message(kMorning + 60 * i, kMessageKind, i % 2,
                    "line " + std::to_string(i) + " of a conversation with enough words in it");
  }
  std::vector<uint8_t> bytes = archive.bytes();
  for (std::size_t i = 0; i < 4; ++i) bytes[starts[2] + kLengthAt + i] = 0x7F;
  const ScratchFolder scratch;
  const std::filesystem::path path = scratch.WriteArchive(bytes, "bob", "alice");
  const ToolRun run = RunImarchive({"timeline", path.string(), "--recover"});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  std::size_t recovered = 0;
  for (const json& row : JsonLines(run.out)) {
    if (row["timestamp_desc"] == "Archive Anomaly" || row["offset"] <= starts[2]) continue;
    ++recovered;
    EXPECT_EQ(row["sender"], row["direction"] == "sent" ? "alice" : "bob") << row.dump();
    EXPECT_EQ(row["partner"], "bob");
  }
  EXPECT_GE(recovered, 4u) << run.out;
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

// More rows than the timeline holds in memory (32 MiB of them): the one archive of a profile,
// its times never going back, is written as it is read; with a second archive beside it the
// same rows are sorted into runs in temporary files and merged. Both give the same bytes, in
// time order, and leave nothing in the temporary folder.
constexpr uint32_t kMorningOfTheDay = 1173949200;  // 2007-03-15T09:00:00Z

TEST(Timeline, RowsBeyondWhatMemoryHoldsStreamOrMergeToTheSameBytes) {
  const ScratchFolder alone;
  const ScratchFolder beside;
  {
    ArchiveBuilder archive("alice");
    const std::string text(560, 't');
    for (uint32_t i = 0; i < 45000; ++i) {
      archive.Message(kMorningOfTheDay + i / 4, kMessageKind, i % 2, std::to_string(i) + text);
    }
    alone.WriteArchive(archive.bytes(), "bob", "alice");
    beside.WriteArchive(archive.bytes(), "bob", "alice");
  }
  beside.WriteArchive(
      ArchiveBuilder("alice").Message(kMorningOfTheDay, kMessageKind, 0, "hi").bytes(), "carol",
      "alice");
  const ScratchFolder temporary;
  const char* oldTemporary = std::getenv("TMPDIR");
  const std::string restored = oldTemporary != nullptr ? oldTemporary : "";
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  const ToolRun streamed = RunImarchive({"timeline", alone.path().string()});
  const ToolRun merged = RunImarchive({"timeline", beside.path().string(), "--partner", "bob"});
  if (oldTemporary != nullptr) {
    ::setenv("TMPDIR", restored.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  EXPECT_GT(streamed.out.size(), std::size_t{32} << 20);
  EXPECT_TRUE(streamed.out == merged.out) << "the streamed and the merged rows differ";
  const std::vector<json> rows = JsonLines(streamed.out);
  ASSERT_EQ(rows.size(), 45000u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_LE(rows[i - 1].at("datetime"), rows[i].at("datetime")) << i;
    ASSERT_LT(rows[i - 1].at("offset"), rows[i].at("offset")) << i;
  }
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

}  // namespace
}  // namespace imarchive::testing
