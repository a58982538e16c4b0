// SPDX-License-Identifier: Apache-2.0
// A file of a partner's folder whose name is not an archive's (a backup, an editor's copy, a
// copy without its extension) but whose content is records is an archive all the same: every
// command reads it with the user id and the date its name's archive-like part gives, or the
// id recovered from its text, and names it as an anomaly that says which. A file whose content
// is not records stays skipped, with its reason.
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

constexpr uint32_t kNoon = 1174651200;  // 2007-03-23T12:00:00Z
constexpr int kAnomalies = 3;
constexpr const char* kSkippedReason = "not an archive name (expected YYYYMMDD-<user>.dat)";

// The lines of the conversation every archive of these cases holds, in plain text: what a
// reading with the right id gives back, whatever the command.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = {
      "Did you get the tickets for the concert on Friday evening?",
      "Yes, two seats in the third row, and the show starts at eight.",
      "Great, thank you! Shall we have dinner somewhere before it starts?",
      "There is a small place near the station that I like a lot.",
      "Perfect, let us meet there at half past six then, see you soon.",
  };
  return lines;
}

// A few short lines in Cyrillic: too little text, in a script the key's score cannot judge,
// for the id to be recovered beyond doubt.
const std::vector<std::string>& ShortLines() {
  static const std::vector<std::string> lines = {
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82!",  // Привет!
      "\xD0\x94\xD0\xB0, \xD0\xB7\xD0\xB0\xD0\xB2\xD1\x82\xD1\x80\xD0\xB0.",
  };
  return lines;
}

std::vector<uint8_t> Conversation(const std::string& key, uint32_t start,
                                  const std::vector<std::string>& lines = Lines()) {
  ArchiveBuilder archive(key);
  for (uint32_t i = 0; i < lines.size(); ++i) {
    archive.Message(start + 60 * i, kMessageKind, i % 2, lines[i]);
  }
  return archive.bytes();
}

struct MisnamedCase {
  const char* what;
  std::string fileName;                      // in Archive/Messages/bob
  std::vector<uint8_t> bytes;                // its content
  std::string readAs;                        // what it is read as; empty: skipped
  std::string from;                          // where the anomaly says the id and the date came from
  std::vector<std::string> lines = Lines();  // what it reads as
  std::string query = "tickets";             // a word of them
  bool besideItsArchive = false;  // the real archive of the same name is in the folder too
  std::string document = "";      // its document in the batch, when not the name and ".txt"
};

void PrintTo(const MisnamedCase& c, std::ostream* out) { *out << c.what; }

std::vector<MisnamedCase> Cases() {
  const std::string part = ", with the user id and the date of its name's part 20070323-jdoe42.";
  const std::vector<uint8_t> records = Conversation("jdoe42", kNoon);
  const std::string notRecords = "Remember to call the bank about the transfer on Monday.\n";
  return {
      {"backup", "20070323-jdoe42.dat.bak", records, "20070323-jdoe42.dat", part},
      {"editor copy", "20070323-jdoe42.DAT~", records, "20070323-jdoe42.dat", part},
      {"copy without extension", "20070323-jdoe42", records, "20070323-jdoe42.dat", part},
      {"other extension, the id cut at its dot", "20070323-jdoe42.bak", records,
       "20070323-jdoe42.dat", part},
      {"copy without extension beside its archive", "20070323-jdoe42", records,
       "20070323-jdoe42.dat", part, Lines(), "tickets", true, "20070323-jdoe42.misnamed.txt"},
      {"no archive-like part", "copy", records, "20070323-jdoe42.dat",
       ", with the user id jdoe42 recovered from its text and the date of its first record."},
      {"no archive-like part, too little text to recover the id", "backup",
       Conversation("jdoe42", kNoon, ShortLines()), "20070323-jdoe42.dat",
       ", with the user id jdoe42 of the profile's other archives, which reads its text, and the "
       "date of its first record.",
       ShortLines(), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"not records", "notes.txt", {notRecords.begin(), notRecords.end()}, "", ""},
      {"zero length", "20070323-jdoe42.dat.bak", {}, "", ""},
  };
}

class MisnamedArchiveTest : public ::testing::TestWithParam<MisnamedCase> {
 protected:
  MisnamedArchiveTest() {
    const MisnamedCase& c = GetParam();
    file_ = profile_.path() / "Archive" / "Messages" / "bob" / c.fileName;
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    if (c.besideItsArchive) profile_.WriteArchive(c.bytes, "bob", "jdoe42", "20070323");
    // A well-named archive beside it, of another day and partner.
    profile_.WriteArchive(Conversation("jdoe42", kNoon - 86400), "carol", "jdoe42", "20070322");
  }

  std::string Sentence() const {
    const MisnamedCase& c = GetParam();
    return "The file name " + c.fileName +
           " is not an archive's name (YYYYMMDD-<user>.dat), but the file holds records: it is "
           "read as " +
           c.readAs + c.from;
  }

  ScratchFolder profile_;
  ScratchFolder outputs_;
  fs::path file_;
};

TEST_P(MisnamedArchiveTest, IsReadAndNamedInEveryCommandOrSkippedWithItsReason) {
  const MisnamedCase& c = GetParam();
  const bool read = !c.readAs.empty();
  const std::string profile = profile_.path().string();
  const std::string relative = "Archive/Messages/bob/" + c.fileName;
  const std::string skipped = "skipped " + relative + ": " + kSkippedReason + "\n";

  // batch: a document of its own beside the name it has, never in place of a real archive's.
  const fs::path out = outputs_.path() / "batch";
  const ToolRun batch = RunImarchive({"batch", profile, "-o", out.string(), "--to", "text"});
  EXPECT_EQ(batch.exitCode, kAnomalies) << batch.err;
  const fs::path document =
      out / "Archive/Messages/bob" / (c.document.empty() ? c.fileName + ".txt" : c.document);
  EXPECT_EQ(fs::exists(document), read);
  EXPECT_EQ(batch.out.find(skipped) != std::string::npos, !read) << batch.out;
  if (read) {
    const std::string text = ReadFile(document);
    EXPECT_NE(text.find("  [!] " + Sentence() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Read as: bob/" + c.readAs + "\n"), std::string::npos) << text;
    for (const std::string& line : c.lines) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    const std::string index = ReadFile(out / "index.html");
    EXPECT_NE(index.find(document.filename().string() + "</a>"), std::string::npos);
    EXPECT_NE(ReadFile(out / "manifest.json").find("\"misnamed\""), std::string::npos);
  }

  // timeline: its rows, with the anomaly in a row of its own.
  const ToolRun timeline = RunImarchive({"timeline", profile, "--to", "csv"});
  EXPECT_EQ(timeline.exitCode, kAnomalies) << timeline.err;
  EXPECT_EQ(timeline.out.find(relative + ",") != std::string::npos, read) << timeline.out;
  EXPECT_EQ(timeline.out.find(",misnamed") != std::string::npos, read) << timeline.out;
  EXPECT_EQ(timeline.err.find(skipped) != std::string::npos, !read) << timeline.err;

  // index, search and report: its messages found, its anomaly in the report.
  const fs::path caseFile = outputs_.path() / "case.sqlite";
  const ToolRun index = RunImarchive({"index", profile, "-o", caseFile.string()});
  EXPECT_EQ(index.exitCode, kAnomalies) << index.err;
  const ToolRun search = RunImarchive({"search", caseFile.string(), c.query});
  EXPECT_EQ(search.out.find(relative + "\t") != std::string::npos, read) << search.out;
  const fs::path report = outputs_.path() / "report.html";
  const ToolRun reported = RunImarchive({"report", caseFile.string(), "-o", report.string()});
  // (A case does not keep what its index run skipped: only the misnamed file is an anomaly.)
  EXPECT_EQ(reported.exitCode, read ? kAnomalies : 0) << reported.err;
  const std::string html = ReadFile(report);
  EXPECT_EQ(html.find("is not an archive&#39;s name") != std::string::npos, read);
}

INSTANTIATE_TEST_SUITE_P(Files, MisnamedArchiveTest, ::testing::ValuesIn(Cases()), NamedByWhat());

}  // namespace
}  // namespace imarchive::testing
