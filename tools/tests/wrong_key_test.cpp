// SPDX-License-Identifier: Apache-2.0
// Text unscrambled with another id than the one it was scrambled with is garbage that reads as
// an answer. An archive renamed, given a wrong --user, or named in other letter case is named
// as such in every command, and read with the id that reads it where one does beyond doubt;
// text that no id reads is named too, and text in a script the test cannot judge is not.
#include <gtest/gtest.h>

#include <filesystem>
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

constexpr uint32_t kNoon = 1173960000;  // 2007-03-15T12:00:00Z
constexpr int kConverted = 0;
constexpr int kAnomalies = 3;
constexpr const char* kLine = "Did you get the tickets for the concert on Friday evening?";

// A conversation scrambled with `key`: `text`, then a few lines of chat.
std::vector<uint8_t> Conversation(const std::string& key, const std::string& text) {
  ArchiveBuilder archive(key);
  archive.Message(kNoon, kMessageKind, 0, text);
  const std::vector<std::string> chat = {
      "Yes, two seats in the third row, and the show starts at eight.",
      "Great, thank you! Shall we have dinner somewhere before it starts?",
      "There is a small place near the station that I like a lot.",
  };
  for (uint32_t i = 0; i < chat.size(); ++i) {
    archive.Message(kNoon + 60 * (i + 1), kMessageKind, (i + 1) % 2, chat[i]);
  }
  return archive.bytes();
}

// The same conversation all in one script, scrambled with `key`.
std::vector<uint8_t> Monologue(const std::string& key, const std::string& text) {
  ArchiveBuilder archive(key);
  for (uint32_t i = 0; i < 4; ++i) archive.Message(kNoon + 60 * i, kMessageKind, i % 2, text);
  return archive.bytes();
}

struct KeyCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string userInName;         // of the file name
  std::vector<std::string> user;  // --user, when given
  int exitCode;
  std::string sentence;  // the anomaly, or empty
  std::string shown;     // a text the document shows
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }

std::vector<KeyCase> KeyCases() {
  const std::string reads = "; it reads with the id alice, with which it is shown.";
  // Control bytes in no order, other in every message: what no id makes text of.
  ArchiveBuilder garbage("alice");
  uint32_t state = 12345;
  for (uint32_t message = 0; message < 4; ++message) {
    std::string controls;
    for (int i = 0; i < 64; ++i) {
      state = state * 1103515245u + 12345u;
      controls += static_cast<char>(1 + (state >> 16) % 30);
    }
    garbage.Message(kNoon + 60 * message, kMessageKind, message % 2, controls);
  }
  // Text of few letters and many digits scores low, however right its id.
  std::string counted;
  for (int word = 0; word < 2000; ++word) counted += "w" + std::to_string(word) + " ";
  return {
      {"right id", Conversation("alice", kLine), "alice", {}, kConverted, "", kLine},
      {"right id, text of counted words",
       Monologue("alice", counted),
       "alice",
       {},
       kConverted,
       "",
       "w1998 w1999"},
      {"name in capitals",
       Conversation("alice", kLine),
       "ALICE",
       {},
       kAnomalies,
       "The text does not read as text with the id ALICE" + reads,
       kLine},
      {"renamed for another user",
       Conversation("alice", kLine),
       "bob",
       {},
       kAnomalies,
       "The text does not read as text with the id bob" + reads,
       kLine},
      {"wrong --user",
       Conversation("alice", kLine),
       "x",
       {"--user", "carol"},
       kAnomalies,
       "The text does not read as text with the id carol" + reads,
       kLine},
      {"no id reads it",
       garbage.bytes(),
       "alice",
       {},
       kAnomalies,
       "The text does not read as text with the id alice, nor with an id found from it; it is "
       "shown as that id unscrambles it.",
       ""},
      {"unspaced script with the right id",
       Monologue("alice",
                 "\xE6\x98\x8E\xE5\xA4\xA9\xE4\xB8\x8B\xE5\x8D\x88\xE4\xB8\x89\xE7"
                 "\x82\xB9\xE5\x9C\xA8\xE6\xB7\xB1\xE5\x9C\xB3\xE4\xBB\x98\xE6\xAC"
                 "\xBE\xE5\x90\x97\xEF\xBC\x9F\xE5\xA5\xBD\xE7\x9A\x84"),
       "alice",
       {},
       kConverted,
       "",
       "\xE6\x98\x8E\xE5\xA4\xA9"},
  };
}

class WrongKeyTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  ScratchFolder scratch_;
};

TEST_P(WrongKeyTest, IsNamedAndReadWithTheIdThatReadsIt) {
  const KeyCase& c = GetParam();
  const fs::path archive = scratch_.WriteArchive(c.bytes, "bob", c.userInName);
  std::vector<std::string> convert{"convert", archive.string()};
  convert.insert(convert.end(), c.user.begin(), c.user.end());
  const ToolRun document = RunImarchive(convert);
  EXPECT_EQ(document.exitCode, c.exitCode) << document.err;
  if (c.sentence.empty()) {
    EXPECT_EQ(document.out.find("wrong"), std::string::npos) << document.out;
    EXPECT_EQ(document.err, "");
  } else {
    EXPECT_NE(document.out.find("  [!] " + c.sentence + "\n"), std::string::npos) << document.out;
    EXPECT_NE(document.err.find(c.sentence), std::string::npos) << document.err;
  }
  EXPECT_NE(document.out.find(c.shown), std::string::npos) << document.out;

  // The timeline reads the same text, and names the same anomaly in a row of its own.
  std::vector<std::string> timeline{"timeline", archive.string(), "--to", "csv"};
  timeline.insert(timeline.end(), c.user.begin(), c.user.end());
  const ToolRun rows = RunImarchive(timeline);
  EXPECT_EQ(rows.exitCode, c.exitCode) << rows.err;
  EXPECT_NE(rows.out.find(c.shown), std::string::npos) << rows.out;
  EXPECT_EQ(rows.out.find(",wrong-key") != std::string::npos, !c.sentence.empty()) << rows.out;
}

INSTANTIATE_TEST_SUITE_P(Keys, WrongKeyTest, ::testing::ValuesIn(KeyCases()), NamedByWhat());

// A profile copied with its names in capitals: batch, index, search and report all read the
// text with the id that reads it and name the anomaly.
TEST(WrongKey, EveryCommandOverAProfileReadsAndNamesIt) {
  const ScratchFolder scratch;
  scratch.WriteArchive(Conversation("alice", kLine), "bob", "ALICE");
  const std::string profile = scratch.path().string();
  const std::string sentence =
      "The text does not read as text with the id ALICE; it reads with the id alice, with which "
      "it is shown.";

  const fs::path out = scratch.path() / ".." / (scratch.path().filename().string() + "-out");
  const ToolRun batch = RunImarchive({"batch", profile, "-o", out.string(), "--to", "text"});
  EXPECT_EQ(batch.exitCode, kAnomalies) << batch.err;
  const std::string document = ReadFile(out / "Archive/Messages/bob/20070315-ALICE.txt");
  EXPECT_NE(document.find(kLine), std::string::npos) << document;
  EXPECT_NE(document.find(sentence), std::string::npos) << document;
  fs::remove_all(out);

  const std::string casePath = (scratch.path() / ".." / "wrong-key.sqlite").string();
  const ToolRun index = RunImarchive({"index", profile, "-o", casePath});
  EXPECT_EQ(index.exitCode, kAnomalies) << index.err;
  const ToolRun search = RunImarchive({"search", casePath, "tickets"});
  EXPECT_EQ(search.exitCode, kConverted) << search.err;
  EXPECT_NE(search.out.find("Did you get the [[tickets]] for the concert"), std::string::npos)
      << search.out;
  const fs::path report = scratch.path() / ".." / "wrong-key.html";
  EXPECT_EQ(RunImarchive({"report", casePath, "-o", report.string()}).exitCode, kAnomalies);
  EXPECT_NE(ReadFile(report).find(sentence), std::string::npos);
  fs::remove(casePath);
  fs::remove(report);
}

}  // namespace
}  // namespace imarchive::testing
