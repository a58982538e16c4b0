// SPDX-License-Identifier: Apache-2.0
// imarchive index, search and report end to end: the hits of a small case with their
// provenance, diacritics and Japanese substrings, hostile queries, incremental re-indexing,
// a run killed half-way, display time zones around a daylight-saving change, and a report
// that escapes hostile names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "host_test_support.h"
#include "json_lines.h"
#include "tool_run.h"

// Runs imarchive as a child process on small profiles and checks its exit codes, its printed hits,
// its reports and the SQLite case it leaves behind. The SampleCase tests share one case, indexed
// once before the first of them, so they must leave it as they found it. The other tests build a
// profile and a case in a scratch folder of their own, where they may alter files, drop tables or
// kill the indexer. Profiles are either the samples or written from a short text description by
// MakeProfile. What the program prints is parsed as one JSON object per line, and what it does not
// print is read from the case with SQL.
extern char** environ;

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;
using nlohmann::json;

constexpr int kHits = 0;
constexpr int kBadUsage = 2;

// Writes the profile `description` (in the notation of samples/profile.txt) under `folder`.
void MakeProfile(const fs::path& folder, const std::string& description) {
  const fs::path file = folder / "description.txt";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the child program opens the file.
  std::ofstream(file) << description;
  const ToolRun run = RunProgram(MAKE_SAMPLES_PATH, {file.string(), folder.string()});
  // A failed ASSERT returns from this helper only. The calling test is marked as failed but goes
  // on with whatever profile there is.
  ASSERT_EQ(run.exitCode, 0) << run.err;
}

// Holds the shared case of the sample profile. The scratch folder is a static pointer because its
// life runs from SetUpTestSuite to TearDownTestSuite, across the separate fixture object that each
// test gets.
class SampleCase : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. It indexes with three jobs, so
  // the exact offsets and order expected later also hold for a run with several.
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder();
    const ToolRun run = RunImarchive(
        {"index", (SamplesFolder() / "alice").string(), "-o", CasePath().string(), "-j", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  // Dereferences scratch_, so it may be called only between the set-up and the tear-down of the
  // suite.
  static fs::path CasePath() { return scratch_->path() / "case.sqlite"; }
  // A path inside the sample profile itself, used as an output path that the program has to
  // refuse.
  static std::string InProfile(const char* name) {
    return (SamplesFolder() / "alice/Archive/Messages" / name).string();
  }
  static ScratchFolder* scratch_;
};

ScratchFolder* SampleCase::scratch_ = nullptr;

struct SearchCase {
  std::vector<std::string> arguments;  // the query and the options
  std::vector<std::string> hits;       // "<archive>@<offset>", in the order printed
};

// Shortens a hit to the notation of SearchCase. "Archive/Messages/bob/20070315-alice.dat" at
// offset 220 loses the part up to and including "Messages/" (9 characters) and what starts at
// "-alice", which leaves "bob/20070315@220". A path without "Messages/" is taken to hold
// "Conferences/" (12 characters).
std::string Short(const json& hit) {
  const std::string file = hit["source_file"].get<std::string>();
  const std::string name =
      file.substr(file.find("Messages/") != std::string::npos ? file.find("Messages/") + 9
                                                              : file.find("Conferences/") + 12);
  return name.substr(0, name.find("-alice")) + "@" + std::to_string(hit["offset"].get<int>());
}

TEST_F(SampleCase, FindsWhatEachQueryAndFilterNames) {
  const std::vector<SearchCase> cases = {
      {{"cafe"}, {"bob/20070315@220"}},
      {{"CAFÉ"}, {"bob/20070315@220"}},
      {{"creme brulee"}, {"bob/20070315@475"}},
      {{"\"the show\""}, {"bob/20070315@220"}},
      {{"\"show dinner\""}, {}},
      {{"bri*"}, {"bob/20070315@384", "bob/20070316@0"}},
      {{"bri*", "--since", "2007-03-16"}, {"bob/20070316@0"}},
      {{"bri*", "--until", "2007-03-15"}, {"bob/20070315@384"}},
      {{"the", "--partner", "bob", "--since", "2007-03-16"},
       {"bob/20070316@0", "bob/20070316@80", "bob/20070316@140"}},
      {{"the", "--sender", "alice", "--partner", "bob"}, {"bob/20070315@0", "bob/20070316@80"}},
      {{"tokyo OR ramen"}, {"carol/20070317@0", "carol/20070317@148"}},
      {{"tokyo NOT hotel"}, {}},
      {{"NEAR(show dinner, 5)"}, {"bob/20070315@220"}},
      {{"東京"}, {"carol/20070317@0"}},
      {{"東京駅"}, {"carol/20070317@0"}},
      {{"ラーメン"}, {"carol/20070317@148"}},
      {{"ありがとう"}, {"carol/20070317@239"}},
      {{"спасибо"}, {"dmitri/20070319@81"}},
      {{"chapter", "--folder", "conferences"}, {"book-club/20070318@51", "book-club/20070318@118"}},
      {{"chapter", "--folder", "Messages"}, {}},
      {{"joined"}, {"book-club/20070318@0", "book-club/20070318@25"}},
      {{"zzzz"}, {}},
      // A term with punctuation inside is the phrase of its words.
      {{"19:30"}, {"bob/20070315@220"}},
      {{"sender:cafe"}, {}},
      {{"Müller?"}, {"bob/20070315@220"}},
      // Words and text in scripts written without spaces, in one query.
      {{"東京 OR ramen"}, {"carol/20070317@0", "carol/20070317@148"}},
      {{"ラーメン NOT tokyo"}, {"carol/20070317@148"}},
      {{"東京 NOT tokyo"}, {}},
      {{"ありがとう postcard"}, {"carol/20070317@239"}},
  };
  // Each without a limit (every hit sorted), and with limits that cut the hits short (the
  // first hits read source by source).
  for (const SearchCase& c : cases) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      std::vector<std::string> arguments = {"search", CasePath().string()};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      arguments.insert(arguments.end(), {"--to", "jsonl"});
      if (limit != 0) arguments.insert(arguments.end(), {"--limit", std::to_string(limit)});
      const ToolRun run = RunImarchive(arguments);
      const std::string name = c.arguments.front() + " limit " + std::to_string(limit);
      EXPECT_EQ(run.exitCode, kHits) << name << ": " << run.err;  // with hits or none
      std::vector<std::string> found;
      for (const json& hit : JsonLines(run.out)) {
        found.push_back(Short(hit));
        EXPECT_EQ(hit["sha256"].get<std::string>().size(), 64u) << name;
        EXPECT_FALSE(hit["matches"].empty()) << name << ": nothing highlighted";
      }
      const std::size_t shown = limit == 0 ? c.hits.size() : std::min(limit, c.hits.size());
      EXPECT_EQ(found, std::vector<std::string>(c.hits.begin(), c.hits.begin() + shown)) << name;
    }
  }
}

// Two partners' days that interleave in time, with two messages of the same second in
// different archives (the file's path decides between them). Each message holds "tea" as a
// word and as a character of Japanese ("茶"), which is looked for as a substring.
constexpr const char* kInterleavedDays =
    "user alice\n\n"
    "archive Messages/bob 20070401\n"
    "09:00:00 bob: 茶 tea at nine\n"
    "12:00:00 me: 茶 tea at noon\n"
    "archive Messages/carol 20070401\n"
    "10:00:00 carol: 茶 tea at ten\n"
    "12:00:00 carol: 茶 tea at noon too\n"
    "archive Messages/bob 20070402\n"
    "08:00:00 bob: 茶 tea at eight\n";

// Returns each hit's message from "tea" onwards, which drops the Japanese character in front: "茶
// tea at nine" becomes "tea at nine". The same expected texts then serve for both queries. A hit
// without "tea" would make substr throw.
std::vector<std::string> TeaMessages(const std::string& casePath, const std::string& query,
                                     const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"search", casePath, query, "--to", "jsonl"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const ToolRun run = RunImarchive(arguments);
  std::vector<std::string> messages;
  for (const json& hit : JsonLines(run.out)) {
    const std::string message = hit["message"];
    messages.push_back(message.substr(message.find("tea")));
  }
  return messages;
}

// Run a statement on the case, as a writer (for a case as an older version left it).
void ChangeCase(const fs::path& path, const char* sql) {
  // Opens for writing and, unlike AskCase, would create a missing file, so the case has to be
  // indexed first.
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
  // sqlite3_exec runs several statements separated by semicolons, which lets one call drop a table
  // and create two indexes.
  EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(connection);
  sqlite3_close(connection);
}

TEST(CaseSearch, FirstHitsInTimeOrderAcrossSourcesWithOrWithoutTheirSpans) {
  const ScratchFolder scratch;
  MakeProfile(scratch.path(), kInterleavedDays);
  const fs::path profile = scratch.path() / "alice";
  const fs::path casePath = scratch.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", profile.string(), "-o", casePath.string()}).exitCode, 0);
  const std::vector<std::string> all = {"tea at nine", "tea at ten", "tea at noon",
                                        "tea at noon too", "tea at eight"};
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{}, all},
      {{"--limit", "1"}, {"tea at nine"}},
      {{"--limit", "3"}, {"tea at nine", "tea at ten", "tea at noon"}},
      {{"--limit", "4"}, {"tea at nine", "tea at ten", "tea at noon", "tea at noon too"}},
      {{"--limit", "9"}, all},
      {{"--limit", "1", "--sender", "carol"}, {"tea at ten"}},
      {{"--limit", "2", "--partner", "bob"}, {"tea at nine", "tea at noon"}},
      {{"--limit", "1", "--since", "2007-04-01T11:00"}, {"tea at noon"}},
      {{"--limit", "2", "--until", "2007-04-01T10:30"}, {"tea at nine", "tea at ten"}},
  };
  auto expectAll = [&](const char* state) {
    for (const char* query : {"tea", "茶"}) {
      for (const auto& [options, expected] : cases) {
        EXPECT_EQ(TeaMessages(casePath.string(), query, options), expected)
            << state << ", " << query << ": " << ::testing::PrintToString(options);
      }
    }
    // The report reads each source's messages, in time order.
    const fs::path report = scratch.path() / "report.html";
    ASSERT_EQ(RunImarchive({"report", casePath.string(), "-o", report.string()}).exitCode, 0)
        << state;
    const std::string html = ReadFile(report);
    const std::size_t noon = html.find("tea at noon<");
    EXPECT_NE(noon, std::string::npos) << state;
    EXPECT_LT(html.find("tea at nine"), noon) << state;
    EXPECT_NE(html.find("tea at eight"), std::string::npos) << state;
    fs::remove(report);
  };
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM source_spans"), "3");
  expectAll("spans of every source");
  ChangeCase(casePath, "DELETE FROM source_spans WHERE source = 1");
  expectAll("a source without its span");
  // A case of version 2: no table of version 3 (where sources out of disk images lay).
  ChangeCase(casePath, "DROP TABLE source_origins; PRAGMA user_version = 2");
  expectAll("a case of version 2");
  // A case of version 1: none of the tables of version 2 (the messages recovered behind a
  // damaged record and those read from one, the tags, the custodians, the copies of sources).
  ChangeCase(casePath,
             "DROP TABLE recovered_messages; DROP TABLE damaged_messages; DROP TABLE tags; "
             "DROP TABLE custodians; DROP TABLE source_copies; DROP INDEX sources_by_sha256; "
             "PRAGMA user_version = 1");
  expectAll("a case of version 1");
  // A case as a version of the program before spans left it: no spans, and indexes of the
  // messages by time and by source instead, and neither application id nor version.
  ChangeCase(casePath,
             "DROP TABLE source_spans; "
             "CREATE INDEX messages_by_time ON messages (time); "
             "CREATE INDEX messages_by_source_time ON messages (source, time, offset); "
             "PRAGMA application_id = 0; PRAGMA user_version = 0");
  expectAll("a case without spans");
  // The next run over the case gives every source its span again, and the indexes go; one
  // step for each version brings it to version 3, with the tables of recovered and damaged
  // messages and the one of the origins of sources in disk images.
  ASSERT_EQ(RunImarchive({"index", profile.string(), "-o", casePath.string()}).exitCode, 0);
  EXPECT_EQ(AskCase(casePath, "PRAGMA user_version"), "3");
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM source_origins"), "0");
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM recovered_messages"), "0");
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM damaged_messages"), "0");
  EXPECT_EQ(AskCase(casePath,
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND "
                    "tbl_name = 'messages'"),
            "0");
  EXPECT_EQ(AskCase(casePath,
                    "SELECT group_concat(span, ',') FROM (SELECT (last_message - first_message)"
                    " || ' ' || (latest - earliest) AS span FROM source_spans ORDER BY span)"),
            "0 0,1 10800,1 7200");
  expectAll("spans made again");
}

TEST_F(SampleCase, HighlightsTheMatchAndKeepsTheMessage) {
  const ToolRun run = RunImarchive({"search", CasePath().string(), "cafe"});
  ASSERT_EQ(run.exitCode, kHits) << run.err;
  // The query had no accent and the message has one: the marks go around the word as it was
  // written.
  EXPECT_NE(run.out.find("Dinner first at the [[Café]] Müller?"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2007-03-15T09:13:30Z\tbob\tbob\t"), std::string::npos) << run.out;
  const ToolRun lines = RunImarchive({"search", CasePath().string(), "müller", "--to", "jsonl"});
  const std::vector<json> hits = JsonLines(lines.out);
  ASSERT_EQ(hits.size(), 1u);
  const std::string message = hits[0]["message"];
  // A match is a pair of byte offsets, the start and the position after the end. "Müller" takes 7
  // bytes in UTF-8, so a range counted in characters would cut off its last letter.
  const auto range = hits[0]["matches"][0];
  EXPECT_EQ(message.substr(range[0], range[1].get<std::size_t>() - range[0].get<std::size_t>()),
            "Müller");
}

TEST_F(SampleCase, HostileQueryIsOneSentenceAndExitTwo) {
  for (const char* query :
       {"\"unbalanced", "(tokyo OR", "tokyo)", "'; DROP TABLE messages; --", "\" OR 1=1 --", "AND",
        "NEAR(", "", "  ", "cafe AND\n\x1b[2J (", "NEAR(tokyo cafe, x)"}) {
    const ToolRun run = RunImarchive({"search", CasePath().string(), query});
    EXPECT_EQ(run.exitCode, kBadUsage) << query;
    EXPECT_TRUE(run.err.starts_with("imarchive: the query")) << query << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << query << ": " << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << query << ": " << run.err;
    for (const char* leak : {"SQL", "sqlite", "fts5", "syntax error"}) {
      EXPECT_EQ(run.err.find(leak), std::string::npos) << query << ": " << run.err;
    }
  }
  EXPECT_EQ(RunImarchive({"search", CasePath().string(), "cafe"}).exitCode, kHits);
  EXPECT_EQ(AskCase(CasePath(), "SELECT count(*) FROM messages"), "27");
}

TEST_F(SampleCase, BadUsageIsExitTwo) {
  const std::vector<std::vector<std::string>> runs = {
      {"search", CasePath().string(), "cafe", "--tz", "Europe/Atlantis"},
      {"search", CasePath().string(), "cafe", "--since", "2007-02-30"},
      {"search", CasePath().string(), "cafe", "--until", "yesterday"},
      {"search", (scratch_->path() / "none.sqlite").string(), "cafe"},
      {"search", SampleArchive().string(), "cafe"},
      {"timeline", SamplesFolder().string(), "--tz", "Nowhere/Town"},
      {"report", CasePath().string(), "-o", (scratch_->path() / "r.html").string(), "--tz", "x"},
      // Nothing is written into the evidence.
      {"index", (SamplesFolder() / "alice").string(), "-o", InProfile("case.sqlite")},
      {"report", (SamplesFolder() / "alice").string(), "-o", InProfile("report.html")},
  };
  for (const std::vector<std::string>& arguments : runs) {
    const ToolRun run = RunImarchive(arguments);
    EXPECT_EQ(run.exitCode, kBadUsage) << arguments[2] << " " << arguments.back() << run.err;
    EXPECT_NE(run.err, "") << arguments.back();
  }
  EXPECT_FALSE(fs::exists(InProfile("case.sqlite")));
  EXPECT_FALSE(fs::exists(InProfile("report.html")));
  // A misspelt case is named as missing, not as a folder it was never meant to be.
  const std::string missing = (scratch_->path() / "nonexist.sqlite").string();
  const ToolRun report =
      RunImarchive({"report", missing, "-o", (scratch_->path() / "r.html").string()});
  EXPECT_EQ(report.exitCode, kBadUsage);
  EXPECT_EQ(report.err, "imarchive: " + missing + " does not exist\n");
}

// A typo gets an error that names it, never an empty answer: each run with a piece of what
// its message must say.
TEST_F(SampleCase, TypoIsAnErrorThatSaysWhy) {
  const std::string profile = (SamplesFolder() / "alice").string();
  const std::string report = (scratch_->path() / "typo.html").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"search", CasePath().string(), "cafe", "--limit", "0"}, "--limit: 0 would show no hit"},
      {{"search", CasePath().string(), "cafe", "--limit", "-3"}, "--limit: -3 would show no hit"},
      {{"search", CasePath().string(), "cafe", "--limit", "ten"}, "not a whole number of hits"},
      {{"search", profile, "cafe"}, "is a profile, not a case index: imarchive index " + profile},
      {{"search", SamplesFolder().string(), "cafe"}, "is a folder, not a case index"},
      {{"search", CasePath().string(), "cafe", "--since", "2007-03-17", "--until", "2007-03-15"},
       "--since 2007-03-17 is after --until 2007-03-15"},
      {{"search", CasePath().string(), "cafe", "--since", "2007-03-15T10:00", "--until",
        "2007-03-15T09:00"},
       "is after --until"},
      {{"timeline", profile, "--since", "2007-03-17", "--until", "2007-03-15"}, "is after --until"},
      {{"batch", profile, "-o", (scratch_->path() / "typo-batch").string(), "--since", "2007-03-17",
        "--until", "2007-03-15"},
       "is after --until"},
      {{"report", CasePath().string(), "-o", report, "--since", "2007-03-17", "--until",
        "2007-03-15"},
       "is after --until"},
      {{"search", CasePath().string(), "cafe", "--since", "2007315"}, "(or YYYYMMDD)"},
  };
  for (const auto& [arguments, reason] : runs) {
    const ToolRun run = RunImarchive(arguments);
    EXPECT_EQ(run.exitCode, kBadUsage) << ::testing::PrintToString(arguments) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos)
        << ::testing::PrintToString(arguments) << ": " << run.err;
    EXPECT_EQ(run.out, "") << ::testing::PrintToString(arguments);
  }
  EXPECT_FALSE(fs::exists(report));
  // --since, --until and --date take a date in both of its forms.
  for (const char* day : {"20070315", "2007-03-15"}) {
    const ToolRun since = RunImarchive(
        {"search", CasePath().string(), "cafe", "--since", day, "--until", day, "--to", "jsonl"});
    EXPECT_EQ(since.exitCode, kHits) << day << ": " << since.err;
    const ToolRun dated = RunImarchive({"timeline", SampleArchive().string(), "--user", "alice",
                                        "--partner", "bob", "--date", day});
    EXPECT_EQ(dated.exitCode, 0) << day << ": " << dated.err;
    EXPECT_NE(dated.out.find("2007-03-15T09:12:05"), std::string::npos) << day;
  }
}

// Bob's day of the clocks going forward in Berlin (01:00 UTC, 2007-03-25) and back
// (01:00 UTC, 2007-10-28).
constexpr const char* kChangeOfClocks =
    "user alice\n\n"
    "archive Messages/bob 20070325\n"
    "00:59:59 bob: last winter second\n"
    "01:00:00 me: first summer second\n"
    "archive Messages/bob 20071028\n"
    "00:30:00 bob: the first half past two\n"
    "01:30:00 me: the second half past two\n";

// A Windows examiner gives the zone by its Windows name, in any letter case: it is the zone
// CLDR maps it to, in every command that takes --tz; a name that is neither is refused.
TEST(CaseTimeZones, WindowsNamesAreTheZonesTheyStandFor) {
  const ScratchFolder scratch;
  MakeProfile(scratch.path(), kChangeOfClocks);
  const std::string profile = (scratch.path() / "alice").string();
  const ToolRun berlin =
      RunImarchive({"timeline", profile, "--tz", "Europe/Berlin", "--to", "csv"});
  ASSERT_EQ(berlin.exitCode, 0) << berlin.err;
  for (const char* name : {"W. Europe Standard Time", "w. europe standard time"}) {
    const ToolRun windows = RunImarchive({"timeline", profile, "--tz", name, "--to", "csv"});
    EXPECT_EQ(windows.exitCode, 0) << windows.err;
    EXPECT_EQ(windows.out, berlin.out) << name;
  }
  const ToolRun pacific =
      RunImarchive({"timeline", profile, "--tz", "Pacific Standard Time", "--to", "csv"});
  EXPECT_NE(pacific.out.find("2007-03-24T17:59:59-07:00"), std::string::npos) << pacific.out;
  const ToolRun unknown =
      RunImarchive({"timeline", profile, "--tz", "Atlantis Standard Time", "--to", "csv"});
  EXPECT_EQ(unknown.exitCode, kBadUsage);
  EXPECT_NE(unknown.err.find("Atlantis Standard Time"), std::string::npos) << unknown.err;
}

TEST(CaseTimeZones, LocalTimesFollowTheDaylightSavingChange) {
  const ScratchFolder scratch;
  // Each archive has one message on either side of a change of clocks, an hour or less apart in
  // UTC.
  MakeProfile(scratch.path(), kChangeOfClocks);
  const std::string profile = (scratch.path() / "alice").string();
  const ToolRun timeline = RunImarchive({"timeline", profile, "--tz", "Europe/Berlin"});
  ASSERT_EQ(timeline.exitCode, 0) << timeline.err;
  std::vector<std::string> local;
  for (const json& line : JsonLines(timeline.out)) {
    local.push_back(line["datetime"].get<std::string>() + " " +
                    line["local_datetime"].get<std::string>());
  }
  // In March local time jumps from 01:59:59 to 03:00:00 although one second passes. In October two
  // messages an hour apart both read 02:30:00, and only the offset, +02:00 and then +01:00, tells
  // them apart.
  EXPECT_EQ(local, (std::vector<std::string>{
                       "2007-03-25T00:59:59Z 2007-03-25T01:59:59+01:00",
                       "2007-03-25T01:00:00Z 2007-03-25T03:00:00+02:00",
                       "2007-10-28T00:30:00Z 2007-10-28T02:30:00+02:00",
                       "2007-10-28T01:30:00Z 2007-10-28T02:30:00+01:00",
                   }));
  const ToolRun utc = RunImarchive({"timeline", profile});
  EXPECT_EQ(utc.out.find("local_datetime"), std::string::npos) << "no zone, no local field";

  const fs::path casePath = scratch.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", profile, "-o", casePath.string()}).exitCode, 0);
  // Dates read in the zone: the Berlin day of 2007-03-25 starts at 23:00 UTC the day before;
  // 02:30 on the day of the fold is its first (summer) one.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"--since", "2007-03-25T03:00", "--tz", "Europe/Berlin"},
       {"first", "the first", "the second"}},
      {{"--until", "2007-03-25T01:59:59", "--tz", "Europe/Berlin"}, {"last"}},
      {{"--since", "2007-10-28T02:30", "--tz", "Europe/Berlin"}, {"the first", "the second"}},
      {{"--since", "2007-10-28T02:30"}, {}},
      {{"--since", "2007-10-28T00:30Z", "--tz", "Europe/Berlin"}, {"the first", "the second"}},
      {{"--until", "2007-03-24", "--tz", "Asia/Tokyo"}, {}},
      {{"--until", "2007-03-25", "--tz", "Asia/Tokyo"}, {"last", "first"}},
  };
  // Some rows worked out in UTC: 03:00 in Berlin on 25 March is 01:00, which keeps the first
  // summer second and drops the last winter one. 02:30 without a zone is read as UTC, after the
  // last message at 01:30, so nothing is found. The Tokyo day of 24 March ends at 15:00 UTC,
  // before the first message; the one of 25 March ends after both March messages.
  for (const auto& [options, expected] : cases) {
    std::vector<std::string> arguments = {"search", casePath.string(), "last OR first OR half",
                                          "--to", "jsonl"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ToolRun run = RunImarchive(arguments);
    const std::vector<json> hits = JsonLines(run.out);
    // Must stop the test when the sizes differ, as the loop below indexes `expected` by the
    // position of the hit.
    ASSERT_EQ(hits.size(), expected.size()) << options[1] << " " << run.err;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      // Only the start is compared, which is enough to tell "first summer second" from "the first
      // half past two".
      EXPECT_TRUE(hits[i]["message"].get<std::string>().starts_with(expected[i])) << options[1];
      // Options with more than two entries are those that include --tz; only then may a hit have
      // the local time.
      EXPECT_EQ(hits[i].contains("local_datetime"), options.size() > 2) << options[1];
    }
  }
}

// The first two hits in time are the first and the last message of an archive whose records
// are out of time order, with many hits between them: each is highlighted on its own.
TEST(CaseSearch, FirstHitsFarApartInTheIndexAreHighlighted) {
  // The record at 09:00:00 is written first and the one at 09:00:01 last, after 600 records from
  // 11 o'clock. Neighbours in time thus lie 601 records apart in the archive.
  std::string description =
      "user alice\n\narchive Messages/carol 20070402\n09:00:00 carol: tea first\n";
  constexpr int kMessagesBetween = 600;
  for (int i = 0; i < kMessagesBetween; ++i) {
    // Turns the counter into minutes and seconds with leading zeros: 0 gives 11:00:00 and 599
    // gives 11:09:59, so the times between stay distinct and rising.
    description += "11:" + std::string(i / 60 < 10 ? "0" : "") + std::to_string(i / 60) + ":" +
                   (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + " carol: more tea\n";
  }
  description += "09:00:01 carol: and tea last\n";
  const ScratchFolder scratch;
  MakeProfile(scratch.path(), description);
  const fs::path casePath = scratch.path() / "case.sqlite";
  const ToolRun index =
      RunImarchive({"index", (scratch.path() / "alice").string(), "-o", casePath.string()});
  ASSERT_EQ(index.exitCode, 0) << index.err;
  const ToolRun run =
      RunImarchive({"search", casePath.string(), "tea", "--limit", "2", "--to", "jsonl"});
  ASSERT_EQ(run.exitCode, kHits) << run.err;
  std::vector<std::string> found;
  for (const json& hit : JsonLines(run.out)) {
    found.push_back(hit["message"].get<std::string>() + " " + hit["matches"].dump());
  }
  // The ranges differ, [0,3] and [4,7], so highlights taken from the wrong message would be
  // noticed.
  EXPECT_EQ(found, (std::vector<std::string>{"tea first [[0,3]]", "and tea last [[4,7]]"}));
}

// The sample profile copied where a test may change it.
fs::path CopyOfSamples(const ScratchFolder& scratch) {
  // The tests below overwrite, append to and delete archives, which must not happen in the shared
  // samples.
  const fs::path copy = scratch.path() / "alice";
  fs::copy(SamplesFolder() / "alice", copy, fs::copy_options::recursive);
  return copy;
}

TEST(CaseIndex, ReindexAddsNewKeepsChangedBesideOldAndNotesVanished) {
  const ScratchFolder scratch;
  const fs::path profile = CopyOfSamples(scratch);
  const std::string casePath = (scratch.path() / "case.sqlite").string();
  ASSERT_EQ(RunImarchive({"index", profile.string(), "-o", casePath}).exitCode, 0);
  const ToolRun again = RunImarchive({"index", profile.string(), "-o", casePath});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // The samples have five archives. A second run over the same files must recognise them and add
  // nothing.
  EXPECT_NE(again.out.find("indexed 0 new, 0 changed, 5 unchanged"), std::string::npos)
      << again.out;

  const fs::path bob = profile / "Archive/Messages/bob";
  // Puts the content of the 15th under the name of the 16th: a known path with other bytes, which
  // has to become a second version and not replace the first.
  fs::copy_file(bob / "20070315-alice.dat", bob / "20070316-alice.dat",
                fs::copy_options::overwrite_existing);                    // changed
  fs::copy_file(bob / "20070315-alice.dat", bob / "20070320-alice.dat");  // new
  fs::remove_all(profile / "Archive/Messages/dmitri");                    // vanished
  const ToolRun third = RunImarchive({"index", profile.string(), "-o", casePath});
  constexpr int kAnomalies = 3;  // the copies hold records of another day than their names
  EXPECT_EQ(third.exitCode, kAnomalies) << third.err;
  // Of the five archives known before, one changed, one vanished and three stayed as they were;
  // the copy named 20070320 is the new one.
  EXPECT_NE(third.out.find("indexed 1 new, 1 changed, 3 unchanged"), std::string::npos)
      << third.out;
  EXPECT_NE(third.out.find("1 vanished"), std::string::npos) << third.out;
  EXPECT_NE(third.err.find("Archive/Messages/bob/20070316-alice.dat has changed"),
            std::string::npos)
      << third.err;
  EXPECT_NE(third.err.find("Archive/Messages/dmitri/20070319-alice.dat is no longer"),
            std::string::npos)
      << third.err;

  // The old text of the changed archive and the vanished one's stay searchable.
  const ToolRun old = RunImarchive({"search", casePath, "brilliant OR Спасибо", "--to", "jsonl"});
  std::vector<std::string> found;
  for (const json& hit : JsonLines(old.out)) {
    found.push_back(hit["source_file"].get<std::string>() + " v" +
                    std::to_string(hit["version"].get<int>()));
  }
  // Both hits are from version 1: "brilliant" was in the archive that has been overwritten, and
  // the other word is in the one whose folder was deleted.
  EXPECT_EQ(found, (std::vector<std::string>{"Archive/Messages/bob/20070316-alice.dat v1",
                                             "Archive/Messages/dmitri/20070319-alice.dat v1"}));
  const ToolRun cafe = RunImarchive({"search", casePath, "cafe", "--to", "jsonl"});
  EXPECT_EQ(JsonLines(cafe.out).size(), 3u) << "the original, the new copy and version 2";
  // Lists what the third run noted about each source. The changed path appears with version 2
  // only, and the vanished archive gets a row too although there was no file to read.
  EXPECT_EQ(AskCase(casePath,
                    "SELECT s.path || ' v' || s.version || ' ' || o.seen FROM "
                    "observations AS o JOIN sources AS s ON s.id = o.source WHERE o.run = 3 "
                    "ORDER BY s.path, s.version"),
            "Archive/Conferences/book-club/20070318-alice.dat v1 unchanged|"
            "Archive/Messages/bob/20070315-alice.dat v1 unchanged|"
            "Archive/Messages/bob/20070316-alice.dat v2 changed|"
            "Archive/Messages/bob/20070320-alice.dat v1 new|"
            "Archive/Messages/carol/20070317-alice.dat v1 unchanged|"
            "Archive/Messages/dmitri/20070319-alice.dat v1 vanished");
  // Each of the three runs must have recorded its end, including the one that exited with
  // anomalies.
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM runs WHERE ended IS NOT NULL"), "3");
}

// The junk after the last record is named with the check's whole sentence, and what the filter
// makes of it is no message: the case holds exactly the archive's records, and neither a
// search nor the report shows a row of the junk.
TEST(CaseIndex, ArchiveWithAnomaliesIsIndexedWithThemAndExitsThree) {
  constexpr int kAnomalies = 3;
  const ScratchFolder scratch;
  const fs::path profile = CopyOfSamples(scratch);
  const fs::path archive = profile / "Archive/Messages/bob/20070316-alice.dat";
  const ToolRun clean = RunImarchive({"convert", archive.string()});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  const std::size_t at = clean.out.find("\nMessages: ");
  ASSERT_NE(at, std::string::npos) << clean.out;
  const std::string records = clean.out.substr(at + 11, clean.out.find('\n', at + 1) - at - 11);
  const uintmax_t size = fs::file_size(archive);
  std::ofstream(archive, std::ios::app) << "JUNKJUNKJU";
  const std::string sentence = "10 bytes at offset " + std::to_string(size) +
                               ", after the last whole record, make no record.";

  const std::string casePath = (scratch.path() / "case.sqlite").string();
  const ToolRun run = RunImarchive({"index", profile.string(), "-o", casePath});
  EXPECT_EQ(run.exitCode, kAnomalies) << run.err;
  EXPECT_NE(run.out.find("1 added with anomalies"), std::string::npos) << run.out;
  EXPECT_EQ(AskCase(casePath, "SELECT path FROM sources WHERE anomalies != '[]'"),
            "Archive/Messages/bob/20070316-alice.dat");
  EXPECT_EQ(AskCase(casePath, "SELECT anomalies FROM sources WHERE anomalies != '[]'"),
            "[\"" + sentence + "\"]");
  EXPECT_EQ(AskCase(casePath,
                    "SELECT count(*) FROM messages JOIN sources ON sources.id = messages.source "
                    "WHERE sources.path = 'Archive/Messages/bob/20070316-alice.dat'"),
            records);
  const std::string pastTheRecords =
      "SELECT count(*) FROM messages JOIN sources ON sources.id = messages.source "
      "WHERE sources.path = 'Archive/Messages/bob/20070316-alice.dat' AND offset >= " +
      std::to_string(size);
  EXPECT_EQ(AskCase(casePath, pastTheRecords.c_str()), "0");
  const fs::path report = scratch.path() / "report.html";
  EXPECT_EQ(RunImarchive({"report", casePath, "-o", report.string()}).exitCode, kAnomalies);
  EXPECT_NE(ReadFile(report).find(sentence), std::string::npos);
  const fs::path direct = scratch.path() / "direct.html";
  EXPECT_EQ(RunImarchive({"report", profile.string(), "-o", direct.string()}).exitCode, kAnomalies);
  EXPECT_NE(ReadFile(direct).find(sentence), std::string::npos);
}

// One profile given in several spellings (a link to it, a path through "..") is one profile:
// its archives are read once, and every hit comes back once.
TEST(CaseIndex, TheSameProfileGivenTwiceIsReadOnce) {
  const ScratchFolder scratch;
  const fs::path profile = CopyOfSamples(scratch);
  const fs::path link = scratch.path() / "the-same";
  fs::create_directory_symlink(profile, link);
  const fs::path dotted =
      profile.parent_path() / ".." / profile.parent_path().filename() / profile.filename();
  const std::string casePath = (scratch.path() / "case.sqlite").string();
  const ToolRun run =
      RunImarchive({"index", profile.string(), link.string(), dotted.string(), "-o", casePath});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find(link.string() + " is the profile "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(dotted.string() + " is the profile "), std::string::npos) << run.err;
  EXPECT_EQ(AskCase(casePath, "SELECT count(DISTINCT profile) FROM sources"), "1");
  const ToolRun single = RunImarchive({"index", profile.string(), "-o", casePath + "-single"});
  ASSERT_EQ(single.exitCode, 0) << single.err;
  const std::string all = "SELECT count(*) FROM messages";
  EXPECT_EQ(AskCase(casePath, all.c_str()), AskCase(casePath + "-single", all.c_str()));
  const ToolRun search = RunImarchive({"search", casePath, "tickets"});
  EXPECT_EQ(std::count(search.out.begin(), search.out.end(), '\n'), 1) << search.out;
}

// The readers find each message's words and the writer hands them to the full-text index in
// place of its own tokenizer: the index must hold exactly what SQLite's tokenizer finds. The
// full-text table's integrity check tokenizes every message again with SQLite's own and
// compares; the texts fold case and diacritics, grow and shrink in bytes when folded (Ⱥ is
// two bytes, ⱥ three), and mix scripts, digits, punctuation and emoji.
TEST(CaseIndex, WordsFoundByTheReadersAreThoseOfSQLitesTokenizer) {
  const ScratchFolder scratch;
  MakeProfile(scratch.path(),
              "user alice\n\narchive Messages/carol 20070402\n"
              "09:00:00 carol: Café CAFÉ naïve Ünïcödé façade\n"
              "09:00:01 me: ȺȾ grew, İstanbul shrank; ǅemal Σίσυφος ΣΊΣΥΦΟΣ\n"
              "09:00:02 carol: 東京で会いましょう、明日の午後 and Thai สวัสดีครับ\n"
              "09:00:03 me: emoji 😀 fi-ligature ﬁne 123,456.78 snake_case kebab-case\n"
              "09:00:04 carol: {b}bold{/b} <font face=\"Arial\">tagged</font> a.b@c.d\n"
              "09:00:05 me: ...\n");
  const fs::path casePath = scratch.path() / "case.sqlite";
  const ToolRun index =
      RunImarchive({"index", (scratch.path() / "alice").string(), "-o", casePath.string()});
  ASSERT_EQ(index.exitCode, 0) << index.err;
  // The check is written as an INSERT, hence the connection for writing. A difference between the
  // index and the messages comes back as an SQL error, which ChangeCase reports as a failure.
  ChangeCase(casePath,
             "INSERT INTO message_words (message_words, rank) VALUES ('integrity-check', 1)");
  // Six messages were written; the last is only dots and has no word, but it must be counted like
  // the others.
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM message_words"), "6");
}

// Starts imarchive with `arguments`; its process id.
pid_t StartImarchive(const std::vector<std::string>& arguments) {
  // Starts the program without waiting, unlike RunImarchive, so that the caller can kill it
  // half-way. The caller has to collect the process with waitpid.
  std::vector<std::string> all = {IMARCHIVE_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which therefore must not change or go away before
  // the spawn. The list has to end with a null pointer.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nobody reads this child's output; sending it to /dev/null keeps it out of the test's own and
  // avoids a pipe that could fill up and block the run.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(CaseIndex, KilledRunLeavesAConsistentCaseThatTheNextRunCompletes) {
  // Enough archives that the run is still writing when the poll below sees the first twenty
  // committed.
  constexpr int kPartners = 400;
  const ScratchFolder scratch;
  std::string description = "user alice\n";
  for (int i = 0; i < kPartners; ++i) {
    description += "\narchive Messages/p" + std::to_string(i) + " 20070315\n";
    for (int m = 0; m < 40; ++m) {
      // Forty messages from 09:00 to 09:39, each with the phrase and the partner's name, so the
      // number of hits can be calculated from the number of archives.
      description += "09:" + std::string(m < 10 ? "0" : "") + std::to_string(m) +
                     ":00 me: message " + std::to_string(m) + " to partner p" + std::to_string(i) +
                     " about the quarterly figures\n";
    }
  }
  MakeProfile(scratch.path(), description);
  const std::string profile = (scratch.path() / "alice").string();
  const std::string casePath = (scratch.path() / "case.sqlite").string();
  // A single job, which leaves more time between the first commits and the end of the run.
  const pid_t pid = StartImarchive({"index", profile, "-o", casePath, "-j", "1"});
  ASSERT_GT(pid, 0);
  // Kill it once it has committed some archives, while it writes the others.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string committed = AskCase(casePath, "SELECT count(*) FROM sources");
    // The answer is empty while the file cannot be opened and an error while the table does not
    // exist; both are passed over, since stoi would throw on them.
    if (!committed.empty() && !committed.starts_with("error") && std::stoi(committed) >= 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // SIGKILL cannot be caught, so the program gets no chance to finish or roll back by itself.
  kill(pid, SIGKILL);
  int status = 0;
  // Waits until the process is really gone, so that nothing is still writing while the case is
  // examined.
  waitpid(pid, &status, 0);
  // Had the run ended by itself, the checks below would pass without testing an interruption.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

  EXPECT_EQ(AskCase(casePath, "PRAGMA integrity_check"), "ok");
  const std::string killedSources = AskCase(casePath, "SELECT count(*) FROM sources");
  EXPECT_LT(std::stoi(killedSources), kPartners);
  // Every archive committed is whole: 40 messages each, in both text indexes.
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM messages"),
            std::to_string(40 * std::stoi(killedSources)));
  // The killed run has left its start but no end, which marks it as incomplete.
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM runs WHERE ended IS NULL"), "1");
  // The case that run left answers, by partner too.
  const ToolRun early =
      RunImarchive({"search", casePath, "\"quarterly figures\"", "--to", "jsonl"});
  // Each committed message has the phrase, so 20 archives would mean 800 hits. Fewer would mean
  // that messages were stored without their words in the index.
  EXPECT_EQ(JsonLines(early.out).size(), 40u * std::stoul(killedSources)) << early.err;
  const std::string committedPartner = AskCase(casePath, "SELECT partner FROM sources LIMIT 1");
  const ToolRun earlyByPartner =
      RunImarchive({"search", casePath, "figures", "--partner", committedPartner, "--to", "jsonl"});
  // Each partner has exactly one archive, hence 40 messages.
  EXPECT_EQ(JsonLines(earlyByPartner.out).size(), 40u) << earlyByPartner.err;

  const ToolRun rerun = RunImarchive({"index", profile, "-o", casePath});
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  // The exact totals, 400 archives and 16,000 messages, show that the missing archives were added
  // and those already committed were not added twice.
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM sources"), std::to_string(kPartners));
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM messages"), std::to_string(40 * kPartners));
  EXPECT_EQ(AskCase(casePath, "INSERT INTO message_words(message_words) VALUES('integrity-check')"),
            "");
  const ToolRun search = RunImarchive({"search", casePath, "\"partner p399\"", "--to", "jsonl"});
  EXPECT_EQ(JsonLines(search.out).size(), 40u);
}

constexpr const char* kHostileNames =
    "user mallory\n\n"
    "archive Messages/<b>&amp;\"eve\"' 20070401\n"
    "10:00:00 <b>&amp;\"eve\"': hi </td></table><script>alert(1)</script><img src=x>\n"
    "10:00:01 me: {x07}ok & done\n";

// A page can be harmed through the partner's name, the message text, the case name and the
// examiner, so each of them contains markup here.
TEST(CaseReport, IsSelfContainedAndEscapesHostileNamesAndText) {
  const ScratchFolder scratch;
  MakeProfile(scratch.path(), kHostileNames);
  const std::string profile = (scratch.path() / "mallory").string();
  const fs::path report = scratch.path() / "report.html";
  const ToolRun run =
      RunImarchive({"report", profile, "-o", report.string(), "--case", "<i>C-1</i>", "--examiner",
                    "Ann & \"Bo\"", "--tz", "Europe/Berlin"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = ReadFile(report);
  // Some of these would be markup taken over unescaped from the input, others would be ways for
  // the page to load something from elsewhere.
  for (const char* forbidden : {"<script", "<img", "<i>C", "<b>&amp;", "http:", "https:", "<link",
                                "src=", "url(", "@import"}) {
    EXPECT_EQ(html.find(forbidden), std::string::npos) << forbidden;
  }
  EXPECT_NE(html.find("&lt;i&gt;C-1&lt;/i&gt;"), std::string::npos);
  EXPECT_NE(html.find("Ann &amp; &quot;Bo&quot;"), std::string::npos);
  // The name already contains the text "&amp;", which must itself be escaped to "&amp;amp;" so
  // that the page shows the name exactly as it is.
  EXPECT_NE(html.find("Conversation with &lt;b&gt;&amp;amp;&quot;eve&quot;"), std::string::npos);
  // Berlin is on summer time on 1 April, so 10:00:00 UTC is shown as 12:00:00+02:00, and the next
  // check wants the UTC time beside it.
  EXPECT_NE(html.find("2007-04-01T12:00:00+02:00"), std::string::npos);
  EXPECT_NE(html.find("2007-04-01T10:00:00Z"), std::string::npos);
  EXPECT_NE(html.find("\u2407ok &amp; done"), std::string::npos) << "a control as its picture";

  // The same from a case index; a filter that keeps nothing says so.
  const fs::path casePath = scratch.path() / "case.sqlite";
  // So far the report read the profile directly; now the same text goes through the database,
  // where the control character must survive to be shown the same way.
  ASSERT_EQ(RunImarchive({"index", profile, "-o", casePath.string()}).exitCode, 0);
  const fs::path fromCase = scratch.path() / "from-case.html";
  ASSERT_EQ(RunImarchive({"report", casePath.string(), "-o", fromCase.string()}).exitCode, 0);
  EXPECT_NE(ReadFile(fromCase).find("\u2407ok &amp; done"), std::string::npos);
  const fs::path none = scratch.path() / "none.html";
  // A report without messages still exits with 0, whereas a search without hits exits with 1.
  ASSERT_EQ(
      RunImarchive({"report", casePath.string(), "-o", none.string(), "--partner", "x"}).exitCode,
      0);
  EXPECT_NE(ReadFile(none).find("No message matches the filters."), std::string::npos);
}

}  // namespace
}  // namespace imarchive::testing
