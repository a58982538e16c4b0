// SPDX-License-Identifier: Apache-2.0
// An archive's messages handed from its reader to the case's writer in pieces: whatever the
// size of a piece and the number of readers, each source holds every message its archive
// wrote, in order, under consecutive ids that its span names, and the case is the one a
// reading of each archive whole makes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "case/case_indexing.h"
#include "host_test_support.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::ArchiveBuilder;
using imfilter::fixtures::kMessageKind;
using imfilter::host::testing::ScratchFolder;

constexpr uint32_t kMorning = 1173949200;  // 2007-03-15 09:00 UTC

// The texts each partner's archive holds, in the order written; the times go back and forth,
// so that a source's earliest and latest are not its first and last message.
std::map<std::string, std::vector<std::string>> WriteProfile(const ScratchFolder& profile) {
  const std::map<std::string, std::size_t> sizes = {{"bob", 50}, {"carol", 3}, {"dave", 23}};
  std::map<std::string, std::vector<std::string>> written;
  for (const auto& [partner, count] : sizes) {
    ArchiveBuilder archive("alice");
    for (std::size_t i = 0; i < count; ++i) {
      const std::string text = "Message " + std::to_string(i) + " to " + partner + ".";
      const auto step = static_cast<uint32_t>((i * 37) % count);
      archive.Message(kMorning + step * 30, kMessageKind, static_cast<uint32_t>(i % 2), text);
      written[partner].push_back(text);
    }
    profile.WriteArchive(archive, partner);
  }
  return written;
}

// Each row of `sql` as its columns joined with '|'.
std::vector<std::string> Rows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      const unsigned char* text = sqlite3_column_text(statement, c);
      row += (c > 0 ? "|" : "") +
             std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  return rows;
}

// The case as its sources hold it, whatever their ids: each source's facts, its span (ids
// counted from its first) and its messages (the same), by path.
std::vector<std::string> CaseDump(const fs::path& casePath) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(casePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> dump =
      Rows(db,
           "SELECT s.path, s.version, s.size, s.sha256, s.partner, s.local_user, s.anomalies,"
           " p.last_message - p.first_message, p.earliest, p.latest FROM sources AS s"
           " JOIN source_spans AS p ON p.source = s.id ORDER BY s.path");
  for (const std::string& row :
       Rows(db,
            "SELECT s.path, m.id - p.first_message, m.offset, m.time, m.kind, m.direction,"
            " m.sender, m.text FROM messages AS m JOIN sources AS s ON s.id = m.source"
            " JOIN source_spans AS p ON p.source = s.id ORDER BY s.path, m.id")) {
    dump.push_back(row);
  }
  // Every message is found by its words, and lies in its source's span.
  for (const std::string& row :
       Rows(db,
            "SELECT (SELECT count(*) FROM messages), (SELECT count(*) FROM message_words"
            " WHERE message_words MATCH 'message'), (SELECT count(*) FROM messages AS m"
            " JOIN source_spans AS p ON p.source = m.source"
            " WHERE m.id BETWEEN p.first_message AND p.last_message)")) {
    dump.push_back(row);
  }
  sqlite3_close(db);
  return dump;
}

TEST(CasePieces, EverySourceIsWholeInConsecutiveIdsWhateverThePieces) {
  ScratchFolder profile;
  const std::map<std::string, std::vector<std::string>> written = WriteProfile(profile);
  struct Run {
    unsigned jobs;
    std::size_t pieceMessages;
  };
  // The first reads each archive whole, with one reader: the case to match.
  const std::vector<Run> runs = {{1, kPieceMessages}, {1, 7}, {3, 7}, {3, 1}, {2, 50}};
  std::vector<std::string> whole;
  for (const Run& run : runs) {
    SCOPED_TRACE("jobs " + std::to_string(run.jobs) + ", pieces of " +
                 std::to_string(run.pieceMessages));
    ScratchFolder out;
    IndexOptions options;
    options.profiles = {profile.path().string()};
    options.output = out.path() / "case.sqlite";
    options.jobs = run.jobs;
    options.pieceMessages = run.pieceMessages;
    const IndexOutcome outcome = IndexProfiles(options);
    ASSERT_EQ(outcome.end, IndexEnd::Ran);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.counts.added, written.size());
    EXPECT_EQ(outcome.counts.messages, 76U);

    // Against the fixture: each source's texts in the order written, under consecutive ids.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(options.output.c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    for (const auto& [partner, texts] : written) {
      const std::string path = "'Archive/Messages/" + partner + "/20070315-alice.dat'";
      EXPECT_EQ(Rows(db,
                     "SELECT m.text FROM messages AS m JOIN sources AS s ON s.id = m.source"
                     " WHERE s.path = " +
                         path + " ORDER BY m.id"),
                texts);
      EXPECT_EQ(Rows(db,
                     "SELECT p.first_message, p.last_message, p.earliest, p.latest"
                     " FROM source_spans AS p JOIN sources AS s ON s.id = p.source"
                     " WHERE s.path = " +
                         path),
                Rows(db,
                     "SELECT min(m.id), min(m.id) + count(*) - 1, min(m.time), max(m.time)"
                     " FROM messages AS m JOIN sources AS s ON s.id = m.source"
                     " WHERE s.path = " +
                         path));
    }
    sqlite3_close(db);

    const std::vector<std::string> dump = CaseDump(options.output);
    if (whole.empty()) {
      whole = dump;
      EXPECT_EQ(whole.back(), "76|76|76");
    } else {
      EXPECT_EQ(dump, whole);
    }
  }
}

TEST(CasePieces, ASourceThatFailsAfterItsFirstPiecesKeepsNoneOfThem) {
  ScratchFolder profile;
  const std::map<std::string, std::vector<std::string>> written = WriteProfile(profile);
  for (const unsigned jobs : {1U, 3U}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    ScratchFolder out;
    IndexOptions options;
    options.profiles = {profile.path().string()};
    options.output = out.path() / "case.sqlite";
    options.jobs = jobs;
    options.pieceMessages = 7;
    options.failAfterPieces = 2;  // bob (50 messages) and dave (23) fail; carol (3) is one piece
    const IndexOutcome outcome = IndexProfiles(options);
    ASSERT_EQ(outcome.end, IndexEnd::Ran);
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.counts.failed, 2U);
    EXPECT_EQ(outcome.counts.messages, 3U);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(options.output.c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    // The failed sources are listed without a message, word or span of their own; carol's
    // messages are all there is, in consecutive ids.
    EXPECT_EQ(Rows(db,
                   "SELECT s.path, count(m.id) FROM sources AS s LEFT JOIN messages AS m"
                   " ON m.source = s.id GROUP BY s.id ORDER BY s.path"),
              (std::vector<std::string>{"Archive/Messages/bob/20070315-alice.dat|0",
                                        "Archive/Messages/carol/20070315-alice.dat|3",
                                        "Archive/Messages/dave/20070315-alice.dat|0"}));
    EXPECT_EQ(Rows(db, "SELECT m.text FROM messages AS m ORDER BY m.id"), written.at("carol"));
    EXPECT_EQ(Rows(db,
                   "SELECT (SELECT count(*) FROM source_spans), (SELECT count(*) FROM"
                   " message_words WHERE message_words MATCH 'message'), (SELECT"
                   " max(id) - min(id) + 1 FROM messages)"),
              std::vector<std::string>{"1|3|3"});
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace imarchive::testing
