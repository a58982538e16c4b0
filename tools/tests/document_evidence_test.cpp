// SPDX-License-Identifier: Apache-2.0
// What convert's documents show beside the filter's text, end to end: damaged archives
// through every document format (the note before the damaged record's paragraph, the full
// date beside a message of another day, the title block's fields, --no-title, the exit
// status), hostile invisible characters shown by name, and tabs and line breaks in a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "archive_bytes.h"
#include "host_test_support.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kConferenceKind;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;

constexpr uint32_t kUnknownKind = 7;
constexpr uint32_t kHour = 3600;
constexpr uint32_t kFileDay = 1173916800;  // 2007-03-15T00:00:00Z, the file names' date
constexpr uint32_t kNoon = kFileDay + 12 * kHour;
constexpr int kConverted = 0;
constexpr int kConvertedWithAnomalies = 3;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> Sound() {
  return ArchiveBuilder("alice")
      .Message(kNoon, kMessageKind, 0, "first sound line")
      .Message(kNoon + 60, kMessageKind, 1, "second sound line")
      .bytes();
}

std::vector<uint8_t> Record(uint32_t time, uint32_t kind, std::string_view text) {
  return ArchiveBuilder("alice").Message(time, kind, 1, text).bytes();
}

// The sentences convert named on standard error, as "imarchive: anomaly: PATH: SENTENCE".
std::vector<std::string> ReportedAnomalies(const std::string& err, const std::string& path) {
  std::vector<std::string> sentences;
  const std::string prefix = "imarchive: anomaly: " + path + ": ";
  for (const std::string& line : Lines(err)) {
    if (line.starts_with(prefix)) sentences.push_back(line.substr(prefix.size()));
  }
  return sentences;
}

// The line in front of the last one that starts with `start`, and that line.
struct LastLine {
  std::string before;
  std::string line;
};
LastLine LastLineStarting(const std::string& document, std::string_view start) {
  LastLine found;
  std::string previous;
  for (const std::string& line : Lines(document)) {
    if (line.starts_with(start)) found = {previous, line};
    previous = line;
  }
  return found;
}

struct DamageCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string date;  // of the file name
  int exitCode;
  // The last record's paragraph has a note of its anomalies before it.
  bool lastMarked;
  // The full date shown beside the last record's paragraph, if any.
  std::string dateBeside;
};

void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.what; }

constexpr char kDate[] = "20070315";
constexpr int kAnomalies = kConvertedWithAnomalies;

std::vector<DamageCase> DamageCases() {
  const std::vector<uint8_t> sound = Sound();
  const std::vector<uint8_t> record = Record(kNoon, kMessageKind, "body of the cut record");
  const std::vector<uint8_t> withTrailer =
      ArchiveBuilder("alice").Message(kNoon, kConferenceKind, 1, "text", "dave").bytes();
  return {
      {"sound", sound, kDate, kConverted, false, ""},
      // The filter reads the junk as a record and shows it: a paragraph of junk, marked.
      {"junk tail", Joined(sound, ArchiveBuilder().Raw("JUNKJUNKJU").bytes()), kDate, kAnomalies,
       true, ""},
      {"zero tail", Joined(sound, std::vector<uint8_t>(37, 0)), kDate, kAnomalies, false, ""},
      {"header cut", Joined(sound, Cut(record, 9)), kDate, kAnomalies, true, ""},
      {"body cut", Joined(sound, Cut(record, 24)), kDate, kAnomalies, true, ""},
      {"trailer cut", Joined(sound, Cut(withTrailer, withTrailer.size() - 1)), kDate, kAnomalies,
       true, ""},
      {"out of the day", Joined(sound, Record(kFileDay - 15 * kHour, kMessageKind, "early")), kDate,
       kAnomalies, true, "2007-03-14 09:00:00 UTC"},
      // Another UTC day, but one the file's day reaches in some zone: no anomaly, the date.
      {"the UTC day before", Joined(sound, Record(kFileDay - kHour, kMessageKind, "late evening")),
       kDate, kConverted, false, "2007-03-14 23:00:00 UTC"},
      {"unknown kind", Joined(sound, Record(kNoon, kUnknownKind, "odd")), kDate, kAnomalies, true,
       ""},
      {"empty file", {}, kDate, kAnomalies, false, ""},
      // No day to stand under: every message shows its date.
      {"bad file date", sound, "20071399", kAnomalies, false, "2007-03-15 12:01:00 UTC"},
  };
}

class DocumentEvidenceTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  ScratchFolder scratch_;
};

TEST_P(DocumentEvidenceTest, NotesTheDamageWhereItStandsInEveryFormat) {
  const DamageCase& damage = GetParam();
  const std::string archive = scratch_.WriteArchive(damage.bytes, "bob", "alice", damage.date);
  const ToolRun sums = RunProgram("/usr/bin/sha256sum", {archive});
  ASSERT_EQ(sums.exitCode, 0);
  const std::string sha256 = sums.out.substr(0, 64);

  const ToolRun text = RunImarchive({"convert", archive});
  ASSERT_EQ(text.exitCode, damage.exitCode) << text.err;
  const std::vector<std::string> anomalies = ReportedAnomalies(text.err, archive);
  EXPECT_EQ(anomalies.empty(), damage.exitCode == kConverted) << text.err;

  // The title block: its fields, and every anomaly of the archive.
  for (const std::string& field : std::vector<std::string>{
           "Partner: bob\n", "Folder kind: Messages\n", "Local user: alice\n",
           "Source: " + archive + "\n", "Size: " + std::to_string(damage.bytes.size()) + " bytes\n",
           "SHA-256: " + sha256 + "\n"}) {
    EXPECT_NE(text.out.find(field), std::string::npos) << field << text.out;
  }
  for (const std::string& anomaly : anomalies) {
    EXPECT_NE(text.out.find("  [!] " + anomaly + "\n"), std::string::npos) << text.out;
  }

  const ToolRun bare = RunImarchive({"convert", archive, "--no-title"});
  EXPECT_EQ(bare.exitCode, damage.exitCode);
  EXPECT_EQ(bare.out.find("SHA-256"), std::string::npos) << bare.out;
  // Only the damaged record's paragraph has a note, right before it.
  const std::vector<std::string> lines = Lines(bare.out);
  ASSERT_FALSE(lines.empty());
  const auto notes = std::count_if(
      lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("[!] "); });
  EXPECT_EQ(notes, damage.lastMarked ? 1 : 0) << bare.out;
  if (damage.lastMarked) {
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("[!] ")) << bare.out;
  }
  if (!damage.dateBeside.empty()) {
    EXPECT_TRUE(lines.back().starts_with("[" + damage.dateBeside + "] ")) << bare.out;
  }

  // The same in HTML and RTF.
  const ToolRun html = RunImarchive({"convert", archive, "--to", "html"});
  EXPECT_EQ(html.exitCode, damage.exitCode);
  EXPECT_NE(html.out.find("<p class=\"field\"><span class=\"label\">SHA-256:</span> " + sha256),
            std::string::npos);
  const LastLine lastHtml = LastLineStarting(html.out, "<p class=\"");
  EXPECT_EQ(lastHtml.before.starts_with("<p class=\"note\">[!] "), damage.lastMarked)
      << lastHtml.before;
  EXPECT_EQ(lastHtml.line.find(" marked\"") != std::string::npos, damage.lastMarked)
      << lastHtml.line;
  if (!damage.dateBeside.empty()) {
    EXPECT_NE(lastHtml.line.find("<span class=\"date\">[" + damage.dateBeside + "]</span> "),
              std::string::npos)
        << lastHtml.line;
  }

  const ToolRun rtf = RunImarchive({"convert", archive, "--to", "rtf"});
  EXPECT_EQ(rtf.exitCode, damage.exitCode);
  EXPECT_NE(rtf.out.find("{\\b SHA-256:} " + sha256), std::string::npos);
  const LastLine lastRtf = LastLineStarting(rtf.out, "\\pard");
  EXPECT_EQ(lastRtf.before.find("[!] ") != std::string::npos, damage.lastMarked) << lastRtf.before;
  if (!damage.dateBeside.empty()) {
    EXPECT_NE(lastRtf.line.find(" [" + damage.dateBeside + "]} "), std::string::npos)
        << lastRtf.line;
  }

  // The trace is the filter's calls alone, and exits as the documents do.
  const ToolRun trace = RunImarchive({"convert", archive, "--to", "trace"});
  EXPECT_EQ(trace.exitCode, damage.exitCode);
  EXPECT_EQ(trace.out.find("SHA-256"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Damages, DocumentEvidenceTest, ::testing::ValuesIn(DamageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& test) {
                           std::string name;
                           for (const char c : std::string(test.param.what)) {
                             if (c != ' ') name += c;
                           }
                           return name;
                         });

// The paragraph the filter makes of junk after the last record is no message: its note says so
// where it stands, in every format.
TEST(DocumentEvidence, MarksAParagraphOfJunkAsNotARecordInEveryFormat) {
  const std::vector<uint8_t> sound = Sound();
  const ScratchFolder scratch;
  const std::string archive =
      scratch
          .WriteArchive(Joined(sound, ArchiveBuilder().Raw("JUNKJUNKJU").bytes()), "bob", "alice",
                        kDate)
          .string();
  const std::string note = "[!] Not a record: 10 bytes at offset " + std::to_string(sound.size()) +
                           ", after the last whole record, make no record.";
  for (const char* format : {"text", "html", "rtf"}) {
    const ToolRun run = RunImarchive({"convert", archive, "--no-title", "--to", format});
    EXPECT_EQ(run.exitCode, kAnomalies) << format << run.err;
    EXPECT_NE(run.out.find(note), std::string::npos) << format << run.out;
  }
}

// With --tz, every message shows its local time beside it, across a change of the clocks
// (Berlin went from +01:00 to +02:00 at 01:00 UTC on 2007-03-25), in convert and batch alike.
TEST(DocumentEvidence, ShowsEachMessagesLocalTimeInTheZoneGiven) {
  constexpr uint32_t kChange = 1174784400;  // 2007-03-25T01:00:00Z
  const ScratchFolder scratch;
  const std::string archive =
      scratch
          .WriteArchive(ArchiveBuilder("alice")
                            .Message(kChange - 1, kMessageKind, 0, "last winter second")
                            .Message(kChange, kMessageKind, 1, "first summer second")
                            .bytes(),
                        "bob", "alice", "20070325")
          .string();
  const ToolRun run = RunImarchive({"convert", archive, "--tz", "Europe/Berlin"});
  ASSERT_EQ(run.exitCode, kConverted) << run.err;
  EXPECT_NE(run.out.find("Local times: Europe/Berlin, beside each message\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("[2007-03-25T01:59:59+01:00] alice (12:59:59 AM GMT): last winter"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("[2007-03-25T03:00:00+02:00] bob (1:00:00 AM GMT): first summer"),
            std::string::npos)
      << run.out;

  const std::filesystem::path out = scratch.path() / ".." / "tz-batch";
  const ToolRun batch = RunImarchive({"batch", scratch.path().string(), "-o", out.string(), "--to",
                                      "text", "--tz", "Europe/Berlin"});
  EXPECT_EQ(batch.exitCode, kConverted) << batch.err;
  EXPECT_NE(ReadFile(out / "Archive/Messages/bob/20070325-alice.txt")
                .find("[2007-03-25T03:00:00+02:00] bob (1:00:00 AM GMT): first summer"),
            std::string::npos);
  std::filesystem::remove_all(out);

  for (const char* command : {"convert", "batch"}) {
    std::vector<std::string> arguments{
        command, command == std::string("convert") ? archive : scratch.path().string()};
    if (command != std::string("convert")) arguments.insert(arguments.end(), {"-o", out.string()});
    arguments.insert(arguments.end(), {"--tz", "Mars/Olympus"});
    const ToolRun bad = RunImarchive(arguments);
    EXPECT_EQ(bad.exitCode, 2) << command;
    EXPECT_NE(bad.err.find("Mars/Olympus"), std::string::npos) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// An archive with an anomaly in every record: standard error names the first ten and counts
// the rest, the title block and the notes name every one.
TEST(DocumentEvidence, NamesTheFirstAnomaliesOnStandardErrorAndEveryOneInTheDocument) {
  ArchiveBuilder archive("alice");
  constexpr int kRecords = 12;
  for (int i = 0; i < kRecords; ++i)
    archive.Message(kFileDay - 15 * kHour, kMessageKind, 1, "early");
  const ScratchFolder scratch;
  const std::string path = scratch.WriteArchive(archive.bytes(), "bob", "alice").string();
  const ToolRun run = RunImarchive({"convert", path});
  EXPECT_EQ(run.exitCode, kConvertedWithAnomalies);
  EXPECT_EQ(ReportedAnomalies(run.err, path).size(), 11u) << run.err;
  EXPECT_NE(run.err.find(": and 2 more, each in the document's title block\n"), std::string::npos)
      << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("  [!] "); }),
            kRecords);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("[!] "); }),
            kRecords);
}

// What the filter hands on as characters, as each format shows it: invisible characters by
// name, so that no text reads as other text, and a message's tabs and line breaks (LF, CR LF
// and CR, each one break) as a tab and a line break.
TEST(DocumentText, ShowsInvisibleCharactersByNameAndKeepsTabsAndLineBreaks) {
  const ScratchFolder scratch;
  const std::string archive =
      scratch
          .WriteArchive(ArchiveBuilder("alice")
                            .Message(kNoon, kMessageKind, 1,
                                     "pay to account \xE2\x80\xAE"
                                     "6789\xE2\x80\xAC, "
                                     "a\xE2\x80\x8B"
                                     "b \xE2\x81\xA6x\xE2\x81\xA9 "
                                     "\xEF\xBB\xBF\xC2\xAD\xE2\x81\xA2.")
                            .Message(kNoon + 1, kMessageKind, 1, "one\ttwo\nthree\r\nfour\rfive")
                            .bytes(),
                        "bob", "alice")
          .string();
  const struct {
    const char* format;
    std::vector<std::string> shown;
  } formats[] = {
      {"text",
       {"pay to account [RLO]6789[PDF], a[ZWSP]b [LRI]x[PDI] [ZWNBSP][SHY][U+2062].",
        "one\ttwo\n    three\n    four\n    five\n"}},
      {"html",
       {"pay to account [RLO]6789[PDF], a[ZWSP]b [LRI]x[PDI] [ZWNBSP][SHY][U+2062].",
        "one<span class=\"tab\">\t</span>two<br>three<br>four<br>five</span></p>"}},
      {"rtf",
       {"pay to account [RLO]6789[PDF], a[ZWSP]b [LRI]x[PDI] [ZWNBSP][SHY][U+2062].",
        "one\\tab two{\\line}three{\\line}four{\\line}five}\\par"}},
  };
  for (const auto& f : formats) {
    const ToolRun run = RunImarchive({"convert", archive, "--to", f.format, "--no-title"});
    EXPECT_EQ(run.exitCode, kConverted) << run.err;
    for (const std::string& shown : f.shown) {
      EXPECT_NE(run.out.find(shown), std::string::npos) << f.format << ": " << shown << "\n"
                                                        << run.out;
    }
    // No invisible character reaches the document as it is.
    for (const std::string invisible : {"\xE2\x80\xAE", "\xE2\x80\x8B", "\xEF\xBB\xBF"}) {
      EXPECT_EQ(run.out.find(invisible), std::string::npos) << f.format;
    }
  }
}

}  // namespace
}  // namespace imarchive::testing
