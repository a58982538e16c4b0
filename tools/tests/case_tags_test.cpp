// SPDX-License-Identifier: Apache-2.0
// The examiner's work in a case: tags set by query and by id, read back by tag --list, search
// --tag and a report of the tagged messages with their context; search's context (-C, -B,
// -A); two profiles that share an archive, with their custodians; the step of a case of
// version 1 to the current one; and a read-only case refused. The messages shown around a message
// are checked against a brute-force reading of the case's own tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "host_test_support.h"
#include "json_lines.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::host::testing::ScratchFolder;
using nlohmann::json;

constexpr int kSuccess = 0;
constexpr int kBadUsage = 2;

// Two conversations with bob across three days, one with carol, a room; "tea" in many.
constexpr const char* kProfile =
    "user alice\n"
    "archive Messages/bob 20070401\n"
    "09:00:00 bob: tea at nine\n"
    "09:00:00 me: yes, tea\n"
    "09:05:00 bob: the cups\n"
    "09:06:00 me: the pot\n"
    "09:07:00 bob: more tea\n"
    "archive Messages/bob 20070402\n"
    "08:00:00 me: morning\n"
    "08:01:00 bob: tea again\n"
    "08:02:00 me: no coffee\n"
    "archive Messages/bob 20070403\n"
    "10:00:00 bob: last tea\n"
    "10:01:00 me: bye\n"
    "archive Messages/carol 20070401\n"
    "09:01:00 carol: tea in Tokyo\n"
    "09:02:00 me: lucky\n"
    "09:03:00 carol: green tea\n"
    "archive Conferences/club 20070402\n"
    "18:00:00 * carol joined\n"
    "18:00:10 carol: tea club\n"
    "18:01:00 * carol left\n";

// The second day of bob changed: a message more. Kept as version 2 beside the first.
constexpr const char* kChangedDay =
    "archive Messages/bob 20070402\n"
    "08:00:00 me: morning\n"
    "08:01:00 bob: tea again\n"
    "08:01:30 bob: a new tea\n"
    "08:02:00 me: no coffee\n";

// A second custodian's profile: bob's first day, byte for byte, and one of its own.
constexpr const char* kSecondProfile =
    "user alice\n"
    "archive Messages/bob 20070401\n"
    "09:00:00 bob: tea at nine\n"
    "09:00:00 me: yes, tea\n"
    "09:05:00 bob: the cups\n"
    "09:06:00 me: the pot\n"
    "09:07:00 bob: more tea\n"
    "archive Messages/dave 20070405\n"
    "12:00:00 dave: tea for two\n"
    "12:01:00 me: and two for tea\n";

void MakeProfile(const fs::path& folder, const std::string& description) {
  fs::create_directories(folder);
  const fs::path file = folder / "description.txt";
  std::ofstream(file) << description;
  const ToolRun run = RunProgram(MAKE_SAMPLES_PATH, {file.string(), folder.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
}

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Every row of `sql` on the case, each column as text.
std::vector<std::vector<std::string>> Rows(const fs::path& path, const char* sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(connection);
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      const unsigned char* text = sqlite3_column_text(statement, c);
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  return rows;
}

// The case's messages as the brute force reads them: every message with its source's facts.
struct Message {
  int64_t id, source, offset, time, version;
  std::string profile, localUser, folder, partner, path;
};

std::vector<Message> MessagesOf(const fs::path& casePath) {
  std::vector<Message> messages;
  for (const auto& r : Rows(casePath,
                            "SELECT m.id, m.source, m.offset, m.time, s.version, s.profile, "
                            "s.local_user, s.folder, s.partner, s.path FROM messages AS m "
                            "JOIN sources AS s ON s.id = m.source")) {
    messages.push_back({std::stoll(r[0]), std::stoll(r[1]), std::stoll(r[2]), std::stoll(r[3]),
                        std::stoll(r[4]), r[5], r[6], r[7], r[8], r[9]});
  }
  return messages;
}

// The conversation of message `id`: the messages of the sources of its profile, local user,
// folder and partner, the latest version of each path but its own path's at its version, in
// the order of time, path, version and offset.
std::vector<int64_t> ConversationOf(const std::vector<Message>& all, int64_t id) {
  const Message& of = *std::ranges::find(all, id, &Message::id);
  const auto key = [](const Message& m) {
    return std::tie(m.profile, m.localUser, m.folder, m.partner);
  };
  std::map<std::string, int64_t> versionOf;
  for (const Message& m : all) {
    if (key(m) != key(of)) continue;
    versionOf[m.path] = m.path == of.path ? of.version : std::max(versionOf[m.path], m.version);
  }
  std::vector<const Message*> in;
  for (const Message& m : all) {
    if (key(m) == key(of) && versionOf[m.path] == m.version) in.push_back(&m);
  }
  std::ranges::sort(
      in, {}, [](const Message* m) { return std::tie(m->time, m->path, m->version, m->offset); });
  std::vector<int64_t> ids;
  for (const Message* m : in) ids.push_back(m->id);
  return ids;
}

// The ids within `before` and `after` of each of `asked` in its conversation, each once for
// each view of a conversation they are shown in: the one of the latest versions, or that of
// an earlier version of an archive a message was asked from.
std::multiset<int64_t> Around(const std::vector<Message>& all, const std::vector<int64_t>& asked,
                              std::size_t before, std::size_t after) {
  std::map<std::vector<int64_t>, std::set<int64_t>> shownByView;
  for (const int64_t id : asked) {
    const std::vector<int64_t> conversation = ConversationOf(all, id);
    const auto at =
        static_cast<std::size_t>(std::ranges::find(conversation, id) - conversation.begin());
    const std::size_t first = at - std::min(at, before);
    const std::size_t last = std::min(conversation.size() - 1, at + after);
    std::set<int64_t>& shown = shownByView[conversation];
    for (std::size_t i = first; i <= last; ++i) shown.insert(conversation[i]);
  }
  std::multiset<int64_t> shown;
  for (const auto& [view, ids] : shownByView) shown.insert(ids.begin(), ids.end());
  return shown;
}

std::set<int64_t> Once(const std::multiset<int64_t>& ids) { return {ids.begin(), ids.end()}; }

class TaggedCase : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeProfile(scratch_.path() / "one", kProfile);
    ASSERT_EQ(RunImarchive({"index", Profile().string(), "-o", Case().string(), "-q"}).exitCode,
              kSuccess);
    // A changed day: the case keeps both versions.
    std::string changed = kProfile;
    const std::size_t day = changed.find("archive Messages/bob 20070402");
    const std::size_t next = changed.find("archive Messages/bob 20070403");
    changed.replace(day, next - day, kChangedDay);
    MakeProfile(scratch_.path() / "one", changed);
    ASSERT_EQ(RunImarchive({"index", Profile().string(), "-o", Case().string(), "-q"}).exitCode,
              kSuccess);
    ASSERT_EQ(AskCase(Case(), "SELECT max(version) FROM sources"), "2");
  }
  fs::path Profile() const { return scratch_.path() / "one" / "alice"; }
  fs::path Case() const { return scratch_.path() / "case.sqlite"; }
  std::vector<int64_t> HitIds(const std::vector<std::string>& query) const {
    std::vector<std::string> arguments = {"search", Case().string()};
    arguments.insert(arguments.end(), query.begin(), query.end());
    arguments.insert(arguments.end(), {"--to", "jsonl"});
    const ToolRun run = RunImarchive(arguments);
    EXPECT_EQ(run.exitCode, kSuccess) << run.err;
    std::vector<int64_t> ids;
    for (const json& hit : JsonLines(run.out)) ids.push_back(hit["message_id"].get<int64_t>());
    return ids;
  }
  ScratchFolder scratch_;
};

TEST_F(TaggedCase, SearchContextIsTheConversationAroundEachHit) {
  const std::vector<Message> all = MessagesOf(Case());
  struct ContextCase {
    std::vector<std::string> query;
    std::vector<std::string> context;
    std::size_t before, after;
  };
  const std::vector<ContextCase> cases = {
      {{"tea"}, {"-C", "1"}, 1, 1},
      {{"tea"}, {"-C", "3"}, 3, 3},
      {{"coffee"}, {"-B", "2"}, 2, 0},
      {{"coffee"}, {"-A", "9"}, 0, 9},
      {{"cups"}, {"-C", "1", "-A", "4"}, 1, 4},
      {{"last"}, {"-C", "2"}, 2, 2},     // at the end of a conversation
      {{"new tea"}, {"-C", "1"}, 1, 1},  // in the changed version
      {{"club"}, {"-C", "5"}, 5, 5},     // a room, with its events
      {{"tea", "--partner", "carol"}, {"-B", "1"}, 1, 0},
  };
  // Read in blocks of each conversation's spans of time, and, where a source has lost its
  // span, the whole conversation at once: the same messages either way.
  for (const char* spans : {"with spans", "a source without its span"}) {
    if (spans[0] == 'a') {
      sqlite3* connection = nullptr;
      ASSERT_EQ(sqlite3_open(Case().c_str(), &connection), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(connection, "DELETE FROM source_spans WHERE source = 1", nullptr,
                             nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(connection);
    }
    for (const ContextCase& c : cases) {
      const std::string name = std::string(spans) + ", " + c.query.front() + " " +
                               c.context.front() + " " + c.context[1];
      const std::vector<int64_t> hits = HitIds(c.query);
      ASSERT_FALSE(hits.empty()) << name;
      std::vector<std::string> arguments = {"search", Case().string()};
      arguments.insert(arguments.end(), c.query.begin(), c.query.end());
      arguments.insert(arguments.end(), c.context.begin(), c.context.end());
      const ToolRun run = RunImarchive([&] {
        std::vector<std::string> jsonl = arguments;
        jsonl.insert(jsonl.end(), {"--to", "jsonl"});
        return jsonl;
      }());
      ASSERT_EQ(run.exitCode, kSuccess) << name << ": " << run.err;
      std::vector<int64_t> printed;
      std::set<int64_t> printedHits;
      for (const json& entry : JsonLines(run.out)) {
        printed.push_back(entry["message_id"].get<int64_t>());
        if (!entry["context"].get<bool>()) printedHits.insert(printed.back());
      }
      EXPECT_EQ(std::multiset<int64_t>(printed.begin(), printed.end()),
                Around(all, hits, c.before, c.after))
          << name;
      EXPECT_EQ(printedHits, std::set<int64_t>(hits.begin(), hits.end())) << name;
      // In text, the groups stand apart as grep sets them, each entry marked.
      const ToolRun text = RunImarchive(arguments);
      std::istringstream lines(text.out);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line == "--" || line.starts_with("hit\t") || line.starts_with("context\t"))
            << name << ": " << line;
      }
    }
  }
}

TEST_F(TaggedCase, TagsAreReadBackAndReportedWithTheirContext) {
  const std::vector<Message> all = MessagesOf(Case());
  const std::vector<int64_t> cups = HitIds({"cups"});
  const std::vector<int64_t> coffee = HitIds({"coffee"});
  ASSERT_EQ(cups.size(), 1u);
  ASSERT_EQ(coffee.size(), 2u);  // in both versions of the changed day
  ToolRun run = RunImarchive({"tag", Case().string(), "cups OR green", "--tag", "kitchen", "--note",
                              "the crockery", "--examiner", "A. Examiner"});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  EXPECT_NE(run.out.find("tagged 2 messages"), std::string::npos) << run.out;
  run = RunImarchive({"tag", Case().string(), "--message", std::to_string(coffee.front()),
                      std::to_string(cups.front()), "--tag", "kitchen", "--examiner", "B"});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  // Tagging again keeps the tag the examiner set first.
  run = RunImarchive({"tag", Case().string(), "cups", "--tag", "kitchen", "--note", "again",
                      "--examiner", "A. Examiner"});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  EXPECT_NE(run.out.find("tagged 0 messages"), std::string::npos) << run.out;

  const std::vector<int64_t> tagged = HitIds({"--tag", "kitchen"});
  const std::vector<int64_t> green = HitIds({"green"});
  std::set<int64_t> expectedTagged = {cups.front(), coffee.front(), green.front()};
  EXPECT_EQ(std::set<int64_t>(tagged.begin(), tagged.end()), expectedTagged);
  EXPECT_EQ(HitIds({"tea", "--tag", "kitchen"}), green);  // a query among the tagged
  EXPECT_TRUE(HitIds({"--tag", "none such"}).empty());

  run = RunImarchive({"tag", Case().string(), "--list"});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  std::vector<std::string> lines;
  std::istringstream listed(run.out);
  for (std::string line; std::getline(listed, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << run.out;  // cups by both examiners, green, coffee
  const std::string cupsLine = "kitchen\t" + std::to_string(cups.front()) + "\t";
  const auto byA = std::ranges::find_if(lines, [&](const std::string& line) {
    return line.starts_with(cupsLine) && line.find("\tA. Examiner\t") != std::string::npos;
  });
  ASSERT_NE(byA, lines.end()) << run.out;
  EXPECT_NE(byA->find("Archive/Messages/bob/20070401-alice.dat@"), std::string::npos) << *byA;
  EXPECT_NE(byA->find("\tthe crockery\tsearch 'cups OR green'"), std::string::npos) << *byA;
  EXPECT_TRUE(
      std::regex_search(*byA, std::regex("\\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\t")))
      << *byA;

  for (const std::size_t context :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{6}}) {
    const fs::path report = scratch_.path() / "kitchen.html";
    run = RunImarchive({"report", Case().string(), "--tag", "kitchen", "--context",
                        std::to_string(context), "-o", report.string(), "--case", "CASE-7"});
    ASSERT_EQ(run.exitCode, kSuccess) << run.err;
    const std::string html = ReadFile(report);
    std::set<int64_t> shown;
    const std::regex row("<tr class=\"[^\"]*\" id=\"m(\\d+)\">");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), row);
         it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(shown.insert(std::stoll((*it)[1].str())).second) << "shown twice";
    }
    // Each once: the report shows the messages of each archive (and version) once.
    EXPECT_EQ(shown,
              Once(Around(all, {expectedTagged.begin(), expectedTagged.end()}, context, context)))
        << "context " << context;
    // Each tag of a shown message under it, with its note; the cover names the selection.
    EXPECT_EQ(Count(html, "class=\"tagnote\""), 4u) << "context " << context;
    EXPECT_NE(html.find("by A. Examiner at "), std::string::npos);
    EXPECT_NE(html.find(": the crockery</td>"), std::string::npos);
    EXPECT_NE(html.find("tag &#39;kitchen&#39;: 3 messages, tagged by A. Examiner, B"),
              std::string::npos);
    EXPECT_NE(html.find("tagged by search &#39;cups OR green&#39;"), std::string::npos);
    EXPECT_NE(html.find("content: \"Case CASE\\00002D7\""), std::string::npos);
    EXPECT_NE(html.find("<th>Anomalies</th><td>none in the 6 inputs"), std::string::npos);
  }
  // A filter applies to the tagged messages.
  const fs::path carol = scratch_.path() / "carol.html";
  ASSERT_EQ(RunImarchive({"report", Case().string(), "--tag", "kitchen", "--partner", "carol", "-o",
                          carol.string()})
                .exitCode,
            kSuccess);
  const std::string html = ReadFile(carol);
  EXPECT_NE(html.find("id=\"m" + std::to_string(green.front()) + "\""), std::string::npos);
  EXPECT_EQ(html.find("id=\"m" + std::to_string(cups.front()) + "\""), std::string::npos);
}

TEST_F(TaggedCase, WhatCannotBeTaggedIsRefusedAndNothingWritten) {
  const std::string before = AskCase(Case(), "SELECT count(*) FROM tags");
  struct Refusal {
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::string path = Case().string();
  const std::vector<Refusal> refusals = {
      {{"tag", path, "tea"}, "--tag NAME"},
      {{"tag", path, "--tag", "x"}, "give a QUERY or --message"},
      {{"tag", path, "tea", "--message", "1", "--tag", "x"}, "not both"},
      {{"tag", path, "--message", "1", "999999", "--tag", "x"}, "has no message 999999"},
      {{"tag", path, "(tea", "--tag", "x"}, "is not valid"},
      {{"tag", path, "--message", "1", "--partner", "bob", "--tag", "x"}, "go with a QUERY"},
      {{"tag", (scratch_.path() / "none.sqlite").string(), "tea", "--tag", "x"},
       "there is no case index"},
      {{"report", Profile().string(), "--tag", "x", "-o", (scratch_.path() / "r.html").string()},
       "--tag reports the messages tagged in a case index"},
      {{"report", path, "--context", "2", "-o", (scratch_.path() / "r.html").string()},
       "give --tag NAME with it"},
      {{"index", Profile().string(), "-o", path, "--custodian", "a", "--custodian", "b"},
       "--custodian is given 2 times for 1 profiles"},
  };
  for (const Refusal& refusal : refusals) {
    const ToolRun run = RunImarchive(refusal.arguments);
    EXPECT_EQ(run.exitCode, kBadUsage) << refusal.says;
    EXPECT_NE(run.err.find(refusal.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(scratch_.path() / "none.sqlite"));
  // A case kept read only is refused, even for an account that could write it.
  const std::string bytes = ReadFile(Case());
  fs::permissions(Case(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ToolRun run = RunImarchive({"tag", path, "tea", "--tag", "x"});
  EXPECT_EQ(run.exitCode, kBadUsage);
  EXPECT_NE(run.err.find("is read only (its permissions let no one write it)"), std::string::npos)
      << run.err;
  EXPECT_EQ(std::ranges::count(run.err, '\n'), 1) << run.err;
  EXPECT_EQ(ReadFile(Case()), bytes);
  fs::permissions(Case(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(AskCase(Case(), "SELECT count(*) FROM tags"), before);
}

// A case of version 1 (before tags and the origins of sources in disk images) is read as it
// is, and brought to the current version when it is next written, every row kept.
TEST_F(TaggedCase, ACaseOfVersion1IsUpgradedKeepingEverything) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(Case().c_str(), &connection), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(connection,
                         "DROP TABLE tags; DROP TABLE custodians; DROP TABLE source_copies; "
                         "DROP INDEX sources_by_sha256; DROP TABLE recovered_messages; "
                         "DROP TABLE damaged_messages; DROP TABLE source_origins; "
                         "PRAGMA user_version = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(connection);
  sqlite3_close(connection);
  const auto contents = [&] {
    std::string all;
    for (const char* table : {"runs", "sources", "messages", "source_spans", "observations"}) {
      for (const auto& row : Rows(Case(), (std::string("SELECT * FROM ") + table).c_str())) {
        for (const std::string& value : row) all += value + "\x1f";
        all += "\n";
      }
    }
    return all;
  };
  const std::string before = contents();
  const std::vector<int64_t> hits = HitIds({"tea"});
  EXPECT_FALSE(hits.empty());
  EXPECT_TRUE(HitIds({"--tag", "kitchen"}).empty());  // no tags yet: none, and no failure
  ToolRun run = RunImarchive({"tag", Case().string(), "--list"});
  EXPECT_EQ(run.exitCode, kSuccess) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(AskCase(Case(), "PRAGMA user_version"), "1");  // the readers changed nothing

  run = RunImarchive({"tag", Case().string(), "tea", "--tag", "kitchen", "--examiner", "A"});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  EXPECT_EQ(AskCase(Case(), "PRAGMA user_version"), "3");
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(HitIds({"--tag", "kitchen"}), hits);
  EXPECT_EQ(HitIds({"tea"}), hits);
}

// Two profiles that share an archive byte for byte: its messages are held once, found and
// counted once, and listed under both custodians.
TEST(CaseProfiles, ASharedArchiveIsHeldOnceAndListedUnderEachCustodian) {
  const ScratchFolder scratch;
  MakeProfile(scratch.path() / "one", kProfile);
  MakeProfile(scratch.path() / "two", kSecondProfile);
  const fs::path casePath = scratch.path() / "case.sqlite";
  const ToolRun indexed = RunImarchive(
      {"index", (scratch.path() / "one/alice").string(), (scratch.path() / "two/alice").string(),
       "-o", casePath.string(), "-j", "1", "--custodian", "Alice", "--custodian", "Bob"});
  ASSERT_EQ(indexed.exitCode, kSuccess) << indexed.err;
  EXPECT_NE(indexed.out.find("1 held already by another profile"), std::string::npos)
      << indexed.out;
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM sources"), "7");
  EXPECT_EQ(AskCase(casePath, "SELECT count(*) FROM messages"), "18");  // 16 and dave's 2
  EXPECT_EQ(AskCase(casePath, "SELECT group_concat(custodian, ',') FROM custodians"), "Alice,Bob");

  ToolRun run = RunImarchive({"search", casePath.string(), "cups", "--to", "jsonl"});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  std::vector<json> hits = JsonLines(run.out);
  ASSERT_EQ(hits.size(), 1u) << run.out;
  EXPECT_EQ(hits[0]["held_by"], json::array({"Alice", "Bob"}));
  run = RunImarchive({"search", casePath.string(), "\"tea for two\""});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  EXPECT_EQ(std::ranges::count(run.out, '\n'), 1) << run.out;
  EXPECT_TRUE(run.out.ends_with("\tBob\n")) << run.out;
  run = RunImarchive({"search", casePath.string(), "cups"});
  EXPECT_TRUE(run.out.ends_with("\tAlice, Bob\n")) << run.out;
  // A case of one profile names none.
  const fs::path single = scratch.path() / "single.sqlite";
  ASSERT_EQ(RunImarchive({"index", (scratch.path() / "one/alice").string(), "-o", single.string(),
                          "--custodian", "Alice", "-q"})
                .exitCode,
            kSuccess);
  run = RunImarchive({"search", single.string(), "cups", "--to", "jsonl"});
  ASSERT_EQ(JsonLines(run.out).size(), 1u);
  EXPECT_FALSE(JsonLines(run.out)[0].contains("held_by"));

  // The report lists both copies among its inputs and shows the messages once.
  const fs::path report = scratch.path() / "report.html";
  ASSERT_EQ(RunImarchive({"report", casePath.string(), "-o", report.string()}).exitCode, kSuccess);
  const std::string html = ReadFile(report);
  // Bob's three days are one conversation, beside carol, the room and dave (the second
  // profile's copy of bob's first day shows its messages once, under the first).
  EXPECT_NE(html.find("4 conversations, 18 messages and events"), std::string::npos);
  EXPECT_EQ(Count(html, "the cups<"), 1u);
  // Among the inputs bob's day of both profiles and carol's; among the conversations one each.
  EXPECT_EQ(Count(html, "20070401-alice.dat<"), 5u);
}

// A hit of search --to html links to its message's paragraph in the batch documents: each
// record's first paragraph has an id of its offset, once.
TEST(CaseLinks, HtmlHitsLinkToTheirRecordInTheBatchDocuments) {
  const ScratchFolder scratch;
  MakeProfile(scratch.path() / "one", kProfile);
  const fs::path profile = scratch.path() / "one/alice";
  const fs::path casePath = scratch.path() / "case.sqlite";
  ASSERT_EQ(RunImarchive({"index", profile.string(), "-o", casePath.string(), "-q"}).exitCode,
            kSuccess);
  const fs::path documents = scratch.path() / "documents";
  ASSERT_EQ(
      RunImarchive({"batch", profile.string(), "-o", documents.string(), "--to", "html"}).exitCode,
      kSuccess);
  // Every record of every archive (its offset in the case) has its one id in its document.
  for (const auto& source : Rows(casePath, "SELECT id, path FROM sources")) {
    fs::path document = documents / source[1];
    document.replace_extension(".html");
    const std::string html = ReadFile(document);
    const std::string sql = "SELECT offset FROM messages WHERE source = " + source[0];
    std::set<std::string> ids;
    const std::regex id("id=\"record-(\\d+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator();
         ++it) {
      EXPECT_TRUE(ids.insert((*it)[1].str()).second) << document << ": an id twice";
    }
    std::set<std::string> offsets;
    for (const auto& row : Rows(casePath, sql.c_str())) offsets.insert(row[0]);
    EXPECT_EQ(ids, offsets) << document;
  }
  const fs::path page = scratch.path() / "hits" / "tea.html";
  fs::create_directories(page.parent_path());
  const ToolRun run = RunImarchive({"search", casePath.string(), "tea", "--to", "html", "--batch",
                                    documents.string(), "-o", page.string()});
  ASSERT_EQ(run.exitCode, kSuccess) << run.err;
  const std::string html = ReadFile(page);
  const std::regex link("<a href=\"([^\"#]+)#(record-\\d+)\">");
  std::size_t links = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it, ++links) {
    const fs::path target = page.parent_path() / (*it)[1].str();
    ASSERT_TRUE(fs::is_regular_file(target)) << target;
    EXPECT_NE(ReadFile(target).find("id=\"" + (*it)[2].str() + "\""), std::string::npos) << target;
  }
  EXPECT_EQ(links, std::stoul(AskCase(casePath,
                                      "SELECT count(*) FROM message_words WHERE message_words "
                                      "MATCH 'tea'")));
  EXPECT_EQ(
      RunImarchive({"search", casePath.string(), "tea", "--batch", documents.string()}).exitCode,
      kBadUsage);
}

}  // namespace
}  // namespace imarchive::testing
