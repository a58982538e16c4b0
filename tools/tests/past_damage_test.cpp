// SPDX-License-Identifier: Apache-2.0
// Reading on past damage, through every command that reads archives: a table of damaged
// archives (a length field smudged in the middle, a kind smudged, a run of zeros inside, a
// junk tail, a cut tail) through convert (text, HTML, RTF), batch, timeline, index with search,
// and report. The records the test wrote are the brute-force reading: every record whose bytes
// the damage left whole must reach every output at its offset, marked as recovered exactly when
// it lies behind the damage, and no recovered row may be anything but such a record. The
// damage's sentence, built here from the offsets written, is the same in every output; with
// --no-recover the outputs hold the filter's reading alone. Every row the filter read from the
// first damaged byte on is marked as damaged (its text is not its record's own) exactly where
// whole records lie behind the damage, and no other row is; the out-of-day records recovered
// behind it join the archive's anomalies with the check's own sentences.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "archive_bytes.h"
#include "host_test_support.h"
#include "json_lines.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kJoinKind;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;
using json = nlohmann::json;

constexpr uint32_t kMorning = 1173949200;  // 2007-03-15T09:00:00Z
constexpr std::size_t kRecords = 8;
constexpr std::size_t kKindAt = 4;  // in a record header
constexpr std::size_t kLengthAt = 12;
constexpr uint64_t kHeaderBytes = 16;
constexpr uint64_t kPassedOver = 20;  // an empty record: its header and trailer count
constexpr std::size_t kTimeAt = 0;
constexpr uint32_t kTwoDays = 2 * 24 * 60 * 60;

struct WrittenRecord {
  uint64_t offset = 0;
  uint64_t end = 0;
  std::string text;
};

// The archive every case starts from, with what the test knows of each record it wrote.
struct Written {
  std::vector<uint8_t> bytes;
  std::vector<WrittenRecord> records;
};

Written Conversation() {
  ArchiveBuilder archive("alice");
  Written written;
  for (std::size_t i = 0; i < kRecords; ++i) {
    const std::string text = "line " + std::to_string(i) + " of a talk about the " +
                             std::string(i % 2 == 0 ? "harbour" : "market") + " plans";
    const uint64_t start = archive.size();
    archive.Message(kMorning + 60 * static_cast<uint32_t>(i), kMessageKind,
                    static_cast<uint32_t>(i % 2), text);
    written.records.push_back({start, archive.size(), text});
  }
  written.bytes = archive.bytes();
  return written;
}

struct DamageCase {
  std::string name;
  // The bytes of the damaged archive made of the sound one, and the stretch the damage
  // touched: a record with a byte in it is no longer whole.
  std::vector<uint8_t> bytes;
  uint64_t damagedFrom = 0;
  uint64_t damagedTo = 0;
  // Where the chain breaks and what the bytes there hold, when whole records lie behind it;
  // none for a damage at the end of the file.
  std::optional<uint64_t> breaksAt;
  std::string what;
  // The records given a time two days after the archive's date, by the number of their minute.
  std::map<uint64_t, std::size_t> movedOn;
};

std::vector<DamageCase> DamageCases(const Written& sound) {
  const std::vector<WrittenRecord>& records = sound.records;
  std::vector<DamageCase> cases;
  {
    DamageCase smudged{"length smudged mid-archive",
                       sound.bytes,
                       records[2].offset,
                       records[2].end,
                       records[2].offset,
                       "a record whose length runs past the end of the file",
                       {}};
    for (std::size_t i = 0; i < 4; ++i) smudged.bytes[records[2].offset + kLengthAt + i] = 0x7F;
    cases.push_back(std::move(smudged));
  }
  {
    // The same, the records behind it written two days after the archive's date: each one
    // recovered is out of the archive's day.
    DamageCase later{"length smudged, the records behind it of a later day",
                     sound.bytes,
                     records[2].offset,
                     records[2].end,
                     records[2].offset,
                     "a record whose length runs past the end of the file",
                     {}};
    for (std::size_t i = 0; i < 4; ++i) later.bytes[records[2].offset + kLengthAt + i] = 0x7F;
    for (std::size_t r = 3; r < kRecords; ++r) {
      const uint32_t time = kMorning + kTwoDays + 60 * static_cast<uint32_t>(r);
      for (std::size_t i = 0; i < 4; ++i) {
        later.bytes[records[r].offset + kTimeAt + i] = static_cast<uint8_t>(time >> (8 * i));
      }
      later.movedOn[records[r].offset] = r;
    }
    cases.push_back(std::move(later));
  }
  {
    // A length 12 bytes too long: the record's trailer count is read from the next record's
    // direction (1), and the filter goes on inside that record's text, which is whole all the
    // same and is recovered with those behind it.
    DamageCase stretched{"length stretched into the next record",
                         sound.bytes,
                         records[2].offset,
                         records[2].end,
                         records[2].offset,
                         "a record whose length runs into the whole records behind it",
                         {}};
    stretched.bytes[records[2].offset + kLengthAt] += 12;
    cases.push_back(std::move(stretched));
  }
  {
    // An event has no body: the first bytes of the text are read as the trailer's count.
    DamageCase kind{"kind smudged",
                    sound.bytes,
                    records[3].offset,
                    records[3].end,
                    records[3].offset,
                    "a record whose trailer runs past the end of the file",
                    {}};
    kind.bytes[records[3].offset + kKindAt] = kJoinKind;
    cases.push_back(std::move(kind));
  }
  {
    // Zeros over a whole record and into the text of the next: the filter passes over the
    // zeros as empty records of 20 bytes while a whole header of zeros is there, and lands
    // inside the text, on bytes that make no record.
    const uint64_t from = records[4].offset;
    const uint64_t to = records[5].offset + 24;
    const uint64_t landing = from + kPassedOver * ((to - from - kHeaderBytes) / kPassedOver + 1);
    DamageCase zeros{"zeroed run inside",         sound.bytes, from, to, landing,
                     "bytes that make no record", {}};
    std::fill(zeros.bytes.begin() + static_cast<std::ptrdiff_t>(from),
              zeros.bytes.begin() + static_cast<std::ptrdiff_t>(to), uint8_t{0});
    cases.push_back(std::move(zeros));
  }
  cases.push_back(
      {"junk tail",
       Joined(sound.bytes, {'J', 'U', 'N', 'K', 'J', 'U', 'N', 'K', 'J', 'U', 'N', 'K'}),
       sound.bytes.size(),
       sound.bytes.size() + 12,
       std::nullopt,
       "",
       {}});
  cases.push_back({"cut tail",
                   Cut(sound.bytes, sound.bytes.size() - 6),
                   records.back().offset,
                   records.back().end,
                   std::nullopt,
                   "",
                   {}});
  return cases;
}

// What the records written say each output must show.
struct Expectation {
  std::vector<WrittenRecord> whole;  // untouched by the damage, in the order of the file
  std::set<uint64_t> behind;         // the offsets of those behind the damage
  std::string sentence;              // of the damage, when records lie behind it
  std::string notRead;               // the same with --no-recover
  // Every row the filter itself read from here on is damaged, when records lie behind it.
  std::optional<uint64_t> damagedFrom;
  std::string damagedMark;  // the mark of such a row, up to its offset's place: see DamagedMark
  std::string damagedTail;  // and from behind it, as recovering or with --no-recover
  std::string damagedTailNotRead;
  // The sentences of the records recovered out of the archive's day, by offset.
  std::map<uint64_t, std::string> outOfDay;
};

Expectation ExpectedOf(const Written& sound, const DamageCase& damage) {
  Expectation expected;
  for (const WrittenRecord& record : sound.records) {
    if (record.end <= damage.damagedFrom || record.offset >= damage.damagedTo) {
      expected.whole.push_back(record);
      if (record.offset > damage.damagedFrom) expected.behind.insert(record.offset);
    }
  }
  if (expected.behind.empty()) return expected;
  const uint64_t resumed = *expected.behind.begin();
  const std::string bytes = "Bytes " + std::to_string(*damage.breaksAt) + " to " +
                            std::to_string(resumed - 1) + ": " + damage.what + "; " +
                            std::to_string(expected.behind.size()) + " whole records ";
  expected.sentence = bytes + "recovered after it.";
  expected.notRead = bytes + "after it are not read (recovery is off).";
  expected.damagedFrom = damage.damagedFrom;
  expected.damagedTail = " is read from the damage at offset " + std::to_string(*damage.breaksAt) +
                         " (" + damage.what +
                         "); its text is not its record's own and may hold the bytes of the " +
                         std::to_string(expected.behind.size()) + " whole records ";
  expected.damagedTailNotRead = expected.damagedTail + "after it (recovery is off).";
  expected.damagedTail += "recovered after it.";
  for (const auto& [offset, minute] : damage.movedOn) {
    if (!expected.behind.contains(offset)) continue;
    expected.outOfDay[offset] = "The record at offset " + std::to_string(offset) +
                                " has the time 2007-03-17T09:0" + std::to_string(minute) +
                                ":00Z, which is not on 2007-03-15, the archive's date, in any "
                                "time zone.";
  }
  return expected;
}

// Whether the filter's own row at `offset` is read from the damage.
bool DamagedAt(const Expectation& expected, uint64_t offset, bool recovered) {
  return !recovered && expected.damagedFrom && offset >= *expected.damagedFrom;
}

std::string DamagedMarkOf(const Expectation& expected, uint64_t offset, bool recovering) {
  return "Damaged: the record at offset " + std::to_string(offset) +
         (recovering ? expected.damagedTail : expected.damagedTailNotRead);
}

std::string Mark(uint64_t offset, uint64_t damage) {
  return "Recovered: the record at offset " + std::to_string(offset) +
         " lies behind the damage at offset " + std::to_string(damage);
}

// How many times `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The message rows of a timeline or of search hits, by offset: their text and mark.
struct Row {
  std::string text;
  bool recovered = false;
  bool damaged = false;
  std::string anomaly;  // the kinds, in a timeline
};
std::multimap<uint64_t, Row> MessageRows(const std::vector<json>& rows) {
  std::multimap<uint64_t, Row> messages;
  for (const json& row : rows) {
    if (row["timestamp_desc"] == "Archive Anomaly") continue;
    messages.emplace(row["offset"].get<uint64_t>(),
                     Row{row["message"].get<std::string>(), row["recovered"].get<bool>(),
                         row["damaged"].get<bool>(), row.value("anomaly", std::string())});
  }
  return messages;
}

// Every whole record at its offset with its text, marked as recovered exactly when it lies
// behind the damage; every recovered row one of them; with recovery off, none behind it. With
// `onlyRecords` (the case), no row of the filter's own reading behind the damage either: what
// the filter made of the bytes there is no record. Every row is damaged exactly when the filter
// read it from the damage; each whole record recovered out of the day says so.
void ExpectRows(const std::multimap<uint64_t, Row>& rows, const Expectation& expected,
                bool recovering, bool onlyRecords = false) {
  for (const auto& [offset, row] : rows) {
    EXPECT_EQ(row.damaged, DamagedAt(expected, offset, row.recovered))
        << "the row at offset " << offset << ": " << row.text;
  }
  for (const WrittenRecord& record : expected.whole) {
    const bool behind = expected.behind.contains(record.offset);
    SCOPED_TRACE("the record at offset " + std::to_string(record.offset));
    if (behind && !recovering) {
      EXPECT_EQ(rows.count(record.offset), 0u);
      continue;
    }
    ASSERT_EQ(rows.count(record.offset), 1u);
    const Row& row = rows.find(record.offset)->second;
    EXPECT_EQ(row.text, record.text);
    EXPECT_EQ(row.recovered, behind);
    if (!onlyRecords) {
      EXPECT_EQ(row.anomaly.find("out-of-day") != std::string::npos,
                expected.outOfDay.contains(record.offset))
          << row.anomaly;
    }
  }
  for (const auto& [offset, row] : rows) {
    if (!row.recovered) {
      if (onlyRecords && !expected.behind.empty()) {
        EXPECT_LT(offset, *expected.behind.begin()) << "a row of no record: " << row.text;
      }
      continue;
    }
    EXPECT_TRUE(expected.behind.contains(offset)) << "a recovered row at " << offset;
  }
}

class PastDamageTest : public ::testing::TestWithParam<bool> {};

// The whole table through every command, recovering (the default) or with --no-recover.
TEST_P(PastDamageTest, EveryWholeRecordReachesEveryOutputMarkedWhereRecovered) {
  const bool recovering = GetParam();
  const Written sound = Conversation();
  for (const DamageCase& damage : DamageCases(sound)) {
    SCOPED_TRACE(damage.name);
    const Expectation expected = ExpectedOf(sound, damage);
    ASSERT_EQ(damage.breaksAt.has_value(), !expected.behind.empty());
    const std::string& sentence = recovering ? expected.sentence : expected.notRead;
    const ScratchFolder profileFolder;
    const ScratchFolder scratch;  // the outputs, outside the profile
    const fs::path profile = profileFolder.path();
    const fs::path archive = profileFolder.WriteArchive(damage.bytes, "bob", "alice");
    std::vector<std::string> off;
    if (!recovering) off.push_back("--no-recover");
    const auto run = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.end(), off.begin(), off.end());
      return RunImarchive(arguments);
    };
    const uint64_t damageAt = damage.breaksAt.value_or(0);

    // The timeline: the rows, and the damage's sentence as a row of its own.
    const ToolRun timeline = run({"timeline", archive.string()});
    EXPECT_EQ(timeline.exitCode, 3) << timeline.err;
    const std::vector<json> rows = JsonLines(timeline.out);
    const std::multimap<uint64_t, Row> timelineRows = MessageRows(rows);
    ExpectRows(timelineRows, expected, recovering);
    // The rows read from the damage: there is one at least (the damaged record's own) exactly
    // where records lie behind it.
    std::vector<uint64_t> damagedRows;
    for (const auto& [offset, row] : timelineRows) {
      if (row.damaged) damagedRows.push_back(offset);
    }
    EXPECT_EQ(damagedRows.empty(), expected.behind.empty()) << timeline.out;
    if (!sentence.empty()) {
      EXPECT_TRUE(std::ranges::any_of(rows, [&](const json& row) {
        return row["timestamp_desc"] == "Archive Anomaly" && row["message"] == sentence;
      })) << timeline.out;
    }
    std::string textDocument;
    // convert, in every document format: each whole record's text; before each recovered
    // one, its mark; the sentence in the title block and at the damaged record.
    for (const char* format : {"text", "html", "rtf"}) {
      SCOPED_TRACE(format);
      const ToolRun document = run({"convert", archive.string(), "--to", format});
      EXPECT_EQ(document.exitCode, 3) << document.err;
      if (std::string(format) == "text") textDocument = document.out;
      std::size_t at = 0;
      for (const WrittenRecord& record : expected.whole) {
        const bool behind = expected.behind.contains(record.offset);
        if (behind && !recovering) {
          EXPECT_EQ(document.out.find(Mark(record.offset, damageAt)), std::string::npos);
          continue;
        }
        if (behind) {
          const std::size_t mark = document.out.find(Mark(record.offset, damageAt), at);
          ASSERT_NE(mark, std::string::npos) << document.out;
          at = mark;
        }
        const std::size_t text = document.out.find(record.text, at);
        ASSERT_NE(text, std::string::npos) << record.text << "\n" << document.out;
        at = text;
      }
      if (!sentence.empty()) {
        EXPECT_NE(document.out.find(sentence), std::string::npos) << document.out;
      }
      // Each row read from the damage marked where it stands, and no other.
      EXPECT_EQ(Occurrences(document.out, "Damaged: the record at offset "), damagedRows.size())
          << document.out;
      for (const uint64_t offset : damagedRows) {
        const std::string mark = DamagedMarkOf(expected, offset, recovering);
        EXPECT_NE(document.out.find(std::string(format) == "text" ? mark : mark.substr(0, 60)),
                  std::string::npos)
            << mark << "\n"
            << document.out;
      }
      // The records recovered out of the day: their sentences at their paragraphs, in the
      // title block's anomalies too.
      for (const auto& [offset, written] : expected.outOfDay) {
        // Up to its apostrophe, which HTML and RTF write otherwise.
        const std::string outOfDay =
            std::string(format) == "text" ? written : written.substr(0, written.find('\''));
        const std::size_t first = document.out.find(outOfDay);
        EXPECT_EQ(first != std::string::npos, recovering) << outOfDay << "\n" << document.out;
        if (recovering && first != std::string::npos) {
          EXPECT_NE(document.out.find(outOfDay, first + 1), std::string::npos) << outOfDay;
        }
      }
      if (std::string(format) == "text" && !sentence.empty()) {
        EXPECT_NE(document.err.find(sentence), std::string::npos) << document.err;
      }
    }

    // batch: the same document, the sentence in the manifest, the recovered paragraphs counted.
    const fs::path out = scratch.path() / "batch";
    const ToolRun batch =
        run({"batch", profile.string(), "-o", out.string(), "--to", "text", "-q"});
    EXPECT_EQ(batch.exitCode, 3) << batch.err;
    const json manifest = json::parse(ReadFile(out / "manifest.json"));
    // The document, its conversation's page, the index and the sums.
    ASSERT_EQ(manifest["outputs"].size(), 4u);
    EXPECT_EQ(manifest["outputs"][0]["recovered"], recovering ? expected.behind.size() : 0u);
    EXPECT_EQ(manifest["outputs"][0]["damaged"], damagedRows.size());
    EXPECT_EQ(manifest["inputs"][0]["recovered_messages"],
              recovering ? expected.behind.size() : 0u);
    for (const auto& entry : expected.outOfDay) {
      const uint64_t offset = entry.first;
      const std::string& outOfDay = entry.second;
      EXPECT_EQ(std::ranges::count_if(manifest["anomalies"],
                                      [&](const json& anomaly) {
                                        return anomaly["sentence"] == outOfDay &&
                                               anomaly["kind"] == "out-of-day" &&
                                               anomaly["offset"] == offset;
                                      }),
                recovering ? 1 : 0)
          << outOfDay;
    }
    if (!sentence.empty()) {
      EXPECT_TRUE(std::ranges::any_of(manifest["anomalies"], [&](const json& anomaly) {
        return anomaly["sentence"] == sentence;
      })) << manifest.dump(1);
    }
    const std::string batchDocument =
        ReadFile(out / "Archive" / "Messages" / "bob" / "20070315-alice.txt");
    for (const uint64_t offset : expected.behind) {
      EXPECT_EQ(batchDocument.find(Mark(offset, damageAt)) != std::string::npos, recovering);
    }
    // The conversation's page marks each row read behind the damage.
    const std::string page = ReadFile(out / "Conversations" / "Messages" / "bob.html");
    std::size_t pageMarks = 0;
    for (std::size_t at = page.find("(recovered behind a damaged record)"); at != std::string::npos;
         at = page.find("(recovered behind a damaged record)", at + 1)) {
      ++pageMarks;
    }
    EXPECT_EQ(pageMarks, recovering ? expected.behind.size() : 0u);

    // index and search: every whole record a hit of its own words, marked as the timeline
    // marks it; the case records the sentence whole.
    const fs::path casePath = scratch.path() / "case.sqlite";
    const ToolRun index = run({"index", profile.string(), "-o", casePath.string(), "-q"});
    EXPECT_EQ(index.exitCode, 3) << index.err;
    const ToolRun search = RunImarchive({"search", casePath.string(), "plans", "--to", "jsonl"});
    EXPECT_EQ(search.exitCode, 0) << search.err;
    const std::vector<json> hits = JsonLines(search.out);
    ExpectRows(MessageRows(hits), expected, recovering, true);
    EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM recovered_messages"),
              std::to_string(recovering ? expected.behind.size() : 0));
    // The case's damaged messages: rows the filter read from the damage, each a message of the
    // timeline (a row of bytes that make no record is no message, damaged or not).
    const std::string damagedInCase =
        AskCase(casePath,
                "SELECT coalesce(group_concat(offset, ' '), '') FROM (SELECT m.offset FROM "
                "damaged_messages AS d JOIN messages AS m ON m.id = d.message ORDER BY m.offset)");
    std::istringstream caseOffsets(damagedInCase);
    std::size_t damagedMessages = 0;
    for (uint64_t offset = 0; caseOffsets >> offset; ++damagedMessages) {
      EXPECT_TRUE(std::ranges::find(damagedRows, offset) != damagedRows.end()) << offset;
    }
    if (!expected.behind.empty()) {
      EXPECT_EQ(damagedInCase.empty(), damage.what == "bytes that make no record") << damagedInCase;
    }
    for (const auto& [offset, outOfDay] : expected.outOfDay) {
      EXPECT_EQ(
          AskCase(casePath, "SELECT anomalies FROM sources").find(outOfDay) != std::string::npos,
          recovering)
          << outOfDay;
    }
    if (!sentence.empty()) {
      EXPECT_NE(AskCase(casePath, "SELECT anomalies FROM sources").find(sentence),
                std::string::npos);
    }

    // The counts: every message the filter read itself (those before the damage, and those it
    // read from the damage, as the case holds them) and those recovered, with how many of each;
    // the title block counts messages, the report messages and events.
    std::size_t before = 0;
    for (const WrittenRecord& record : expected.whole) {
      before += record.offset < damage.damagedFrom ? 1 : 0;
    }
    const std::size_t recoveredMessages = recovering ? expected.behind.size() : 0;
    const auto ofThem = [&](std::size_t damaged) {
      std::string text;
      if (recoveredMessages > 0) {
        text +=
            ", " + std::to_string(recoveredMessages) + " of them recovered behind a damaged record";
      }
      if (damaged > 0) {
        text += (recoveredMessages > 0 ? ", " : ", of them ") + std::to_string(damaged) +
                " read from a damaged record";
      }
      return text;
    };
    const std::size_t damagedNotEvents = std::stoul(
        AskCase(casePath,
                "SELECT count(*) FROM damaged_messages AS d JOIN messages AS m ON m.id = d.message "
                "WHERE m.kind NOT IN ('Conference Join', 'Conference Leave')"));
    EXPECT_EQ(manifest["inputs"][0]["damaged_messages"], damagedNotEvents);
    if (!expected.behind.empty()) {
      const std::string messages =
          "Messages: " + std::to_string(before + damagedNotEvents + recoveredMessages) +
          ofThem(damagedNotEvents) + "\n";
      EXPECT_NE(textDocument.find(messages), std::string::npos) << messages << textDocument;
    }

    // report, of the profile read afresh and of the case: each recovered message marked, the
    // sentence among the archive's anomalies.
    for (const bool ofCase : {false, true}) {
      SCOPED_TRACE(ofCase ? "report of the case" : "report of the profile");
      const fs::path report = scratch.path() / (ofCase ? "case.html" : "profile.html");
      const ToolRun reported =
          ofCase ? RunImarchive({"report", casePath.string(), "-o", report.string()})
                 : run({"report", profile.string(), "-o", report.string()});
      EXPECT_EQ(reported.exitCode, 3) << reported.err;
      const std::string html = ReadFile(report);
      for (const WrittenRecord& record : expected.whole) {
        const bool behind = expected.behind.contains(record.offset);
        const std::string marked =
            "[recovered behind a damaged record]</span> " + record.text + "<";
        EXPECT_EQ(html.find(marked) != std::string::npos, behind && recovering) << record.text;
        EXPECT_EQ(html.find(record.text + "<") != std::string::npos, !behind || recovering)
            << record.text;
      }
      if (!sentence.empty()) {
        EXPECT_NE(html.find(sentence), std::string::npos);
      }
      EXPECT_EQ(Occurrences(html, "[read from a damaged record]</span> "), damagedMessages);
      EXPECT_NE(html.find("messages and events" + ofThem(damagedMessages) + "<"), std::string::npos)
          << ofThem(damagedMessages);
      for (const auto& [offset, outOfDay] : expected.outOfDay) {
        EXPECT_EQ(html.find(outOfDay.substr(0, outOfDay.find('\''))) != std::string::npos,
                  recovering)
            << outOfDay;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RecoveringOrNot, PastDamageTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Recovering" : "NoRecover";
                         });

}  // namespace
}  // namespace imarchive::testing
