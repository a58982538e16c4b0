// SPDX-License-Identifier: Apache-2.0
// imarchive search against brute force: a case made by imarchive index from archives whose
// messages mix scripts (Latin with diacritics, Chinese, Japanese, Korean, Thai, digits and
// punctuation), and every query form, alone and combined, with filters and limits. The hits
// must be exactly the messages that a scan of every decoded message finds with the matcher
// of the test fixtures, which knows only the documented query language; with --limit, the
// first of them in time order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "case_messages.h"
#include "host_test_support.h"
#include "search_matcher.h"
#include "tool_run.h"

namespace imarchive::testing {
namespace {

namespace fs = std::filesystem;
using imfilter::fixtures::SearchMatcher;
using imfilter::host::testing::ScratchFolder;
using nlohmann::json;

constexpr int kBadUsage = 2;

// The words messages are made of, and the terms of queries: each script, words that share a
// prefix, diacritics and case, punctuated numbers and addresses, and substrings of one, two
// and three characters of scripts written without spaces.
const std::vector<std::string> kPieces = {
    "wire",
    "wired",
    "wires",
    "ship",
    "shipment",
    "Zürich2007!",
    "zurich",
    "9,500",
    "9.500",
    "500",
    "café",
    "CAFE",
    "Müller",
    "muller",
    "Straße",
    "naïve",
    "Łódź",
    "crème",
    "a.b@example.com",
    "example",
    "+49-151-1234",
    "151",
    "深圳",
    "深圳市",
    "付款",
    "付款了",
    "电汇",
    "货",
    "東京",
    "東京駅",
    "ラーメン",
    "ありがとう",
    "送金",
    "송금",
    "서울",
    "배송",
    "โอนเงิน",
    "ส่งของ",
    "กรุงเทพ",
    "Спасибо",
    "12:00",
    "(urgent)",
    "#42",
    "and",
    "or",
    "not",
    "near",
    "the",
    "transfer",
    "payment",
    "Wire",
    "SHIP",
};
const std::vector<std::string> kJoints = {" ", " ", " ", ", ", " - ", "", ": ", "! "};

const char* const kMeasured[] = {
    "wire ship",
    "wire one ship",
    "wire one two ship",
    "ship one two three wire",
    "wire 深圳 ship",
    "wire ภาษาไทยที่ดี ship",
    "wire Zürich2007! ship",
    "wire a.b@example.com ship",
    "wire 9,500 ship one two three four five six seven eight nine ten wire",
    "wire-ship",
    "深圳wire ship",
    "payment wire transfer ship 付款",
};

struct Archive {
  std::string folder;   // Messages or Conferences
  std::string partner;  // or room
  std::string day;      // YYYYMMDD
  std::vector<std::string> senders;
};

const std::vector<Archive> kArchives = {
    {"Messages", "bob", "20070315", {"me", "bob"}},
    {"Messages", "bob", "20070316", {"me", "bob"}},
    {"Messages", "carol", "20070315", {"me", "carol"}},
    {"Messages", "wang", "20070317", {"me", "wang"}},
    {"Conferences", "deals", "20070316", {"me", "kim", "somchai"}},
};

// The profile in the notation of samples/profile.txt: each archive's messages, two of them in
// each minute so that times are shared across archives and within one.
std::string Description(std::mt19937& random) {
  std::ostringstream out;
  out << "user alice\n";
  for (const Archive& archive : kArchives) {
    out << "\narchive " << archive.folder << "/" << archive.partner << " " << archive.day << "\n";
    for (int n = 0; n < 24; ++n) {
      const std::string sender = archive.senders[random() % archive.senders.size()];
      std::string text;
      const std::size_t pieces = 1 + random() % 6;
      for (std::size_t p = 0; p < pieces; ++p) {
        if (p > 0) text += kJoints[random() % kJoints.size()];
        text += kPieces[random() % kPieces.size()];
      }
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:00", 9 + n / 12, (n % 12) * 5 / 2);
      out << time << " " << sender << ": " << text << "\n";
    }
  }
  // Words at measured distances, with words of other scripts and punctuated ones between.
  out << "\narchive Messages/erin 20070318\n";
  for (std::size_t n = 0; n < std::size(kMeasured); ++n) {
    out << "10:" << (n < 10 ? "0" : "") << n << ":00 erin: " << kMeasured[n] << "\n";
  }
  return out.str();
}

// The options of a search and what they keep.
struct Filter {
  std::vector<std::string> options;
  std::string partner, sender, folder;
  int64_t since = INT64_MIN;
  int64_t until = INT64_MAX;
  std::size_t limit = SIZE_MAX;
  bool rank = false;

  bool Keeps(const CaseMessage& m) const {
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    return (partner.empty() || m.partner == partner) && (sender.empty() || m.sender == sender) &&
           (folder.empty() || lower(m.folder) == lower(folder)) && m.time >= since &&
           m.time <= until;
  }
};

constexpr int64_t kMarch16 = 1174003200;  // 2007-03-16T00:00:00Z

std::vector<Filter> Filters() {
  std::vector<Filter> filters(13);
  filters[1].options = {"--partner", "bob"};
  filters[1].partner = "bob";
  filters[2].options = {"--sender", "me"};
  filters[2].sender = "me";
  filters[3].options = {"--folder", "conferences"};
  filters[3].folder = "conferences";
  filters[4].options = {"--since", "2007-03-16"};
  filters[4].since = kMarch16;
  filters[5].options = {"--until", "2007-03-16T09:30:00"};
  filters[5].until = kMarch16 + 9 * 3600 + 30 * 60;
  filters[6].options = {"--limit", "1"};
  filters[6].limit = 1;
  filters[7].options = {"--limit", "3"};
  filters[7].limit = 3;
  filters[8].options = {"--limit", "2", "--partner", "bob"};
  filters[8].limit = 2;
  filters[8].partner = "bob";
  filters[9].options = {"--limit", "4", "--since", "2007-03-16", "--folder", "Messages"};
  filters[9].limit = 4;
  filters[9].since = kMarch16;
  filters[9].folder = "Messages";
  filters[10].options = {"--rank"};
  filters[10].rank = true;
  filters[11].options = {"--limit", "2", "--sender", "bob", "--until", "2007-03-16"};
  filters[11].limit = 2;
  filters[11].sender = "bob";
  filters[11].until = kMarch16 + 86399;
  filters[12].options = {"--partner", "wang", "--since", "2007-03-17T09:10"};
  filters[12].partner = "wang";
  filters[12].since = kMarch16 + 86400 + 9 * 3600 + 600;
  return filters;
}

// The query forms: each operator alone and with the others, nested, with phrases, prefixes,
// NEAR and punctuated terms, over terms of every script.
std::vector<std::string> Queries(std::mt19937& random) {
  std::vector<std::string> queries = {
      "wire OR 深圳",
      "深圳 NOT ship",
      "付款 wire",
      "wire",
      "深圳",
      "付款",
      "货",
      "ship*",
      "wire*",
      "\"wire ship\"",
      "\"wire ship\"*",
      "\"深圳 wire\"",
      "深圳wire",
      "9,500",
      "a.b@example.com",
      "Zürich2007!",
      "+49-151-1234",
      "\"9 500\"",
      "zurich2007",
      "Zürich*",
      "cafe",
      "CAFÉ",
      "MULLER",
      "strasse",
      "straße",
      "lodz",
      "creme",
      "naive",
      "NEAR(wire ship)",
      "NEAR(wire ship, 0)",
      "NEAR(wire ship, 2)",
      "NEAR(wire \"9 500\", 3)",
      "NEAR(wire ship, 1)",
      "NEAR(wire ship, 3)",
      "NEAR(wire ship, 4)",
      "NEAR(ship wire, 2)",
      "NEAR(wire ship the, 5)",
      "\"wire one\"",
      "\"one ship\"",
      "\"wire one two\"*",
      "wire-ship",
      "\"wire 9\"",
      "NEAR(\"wire one\" ship, 0)",
      "NEAR(wire ship 9,500, 1)",
      "NEAR(wire ship 9,500, 2)",
      "NEAR(payment ship, 1)",
      "NEAR(payment ship, 2)",
      "NEAR(9,500 wire, 1)",
      "NEAR(9,500 wire,1)",
      "NEAR(wire 9,500)",
      "NEAR(ship* cafe)",
      "(wire OR 深圳) NOT ship",
      "(付款 OR 송금) (wire OR ship)",
      "((a.b@example.com))",
      "東京 OR ラーメン OR ありがとう",
      "東京駅 NOT 東京",
      "東京 NOT 東京駅",
      "ส่งของ",
      "โอนเงิน OR กรุงเทพ",
      "ส่ง",
      "เงิน",
      "송금 AND 서울",
      "배송 NOT (wire OR ship)",
      "and",
      "or",
      "not",
      "near",
      "near*",
      "the NOT and",
      "Спасибо",
      "спасибо OR cafe",
      "(urgent)",
      "\"(urgent)\"",
      "#42",
      "12:00",
      "\"12 00\"",
      "wire NOT ship NOT 深圳",
      "wire NOT (ship NOT 深圳)",
      "wire ship OR 付款 深圳",
      "wire AND (ship OR (深圳 AND 付款))",
      "((wire OR ship) AND (深圳 OR 付款)) NOT 9,500",
      "\"付款了\"",
      "付款了 NOT 付款",
      "ラーメン*",
      "\"\"\"\"",
      "\"say \"\"hi\"\"\"",
      "電汇",
      "电汇 OR 電汇",
      // Malformed: each must be refused.
      "wire AND",
      "OR wire",
      "(wire",
      "wire)",
      "NOT",
      "\"wire",
      "NEAR(wire 深圳)",
      "NEAR(, 3)",
      "NEAR(wire ship, x)",
      "NEAR(wire ship, 2*)",
      "NEAR(wire ship, \"2\")",
      "NEAR(wire ship, -1)",
      "NEAR(wire ship, +1)",
      "NEAR(wire ship, 1000001)",
      "NEAR(wire ship, 1000000)",
      "NEAR(wire ship, 2 3)",
      "NEAR(wire ship ,)",
      "NEAR(wire ship,)",
      "()",
      "!!!",
      "wire - ship",
      "NEAR(wire",
      "a OR OR b",
      "(((((((x",
  };
  // Long chains of one operator, deeper than FTS5 nests its expressions.
  std::string notChain = "wire";
  std::string orChain = "zzz";
  for (int n = 0; n < 300; ++n) {
    notChain += " NOT z" + std::to_string(n);
    orChain += " OR z" + std::to_string(n);
  }
  queries.insert(queries.end(), {notChain, "深圳 " + notChain, orChain + " OR ship",
                                 orChain + " OR 付款", "(" + orChain + ") NOT ship"});
  // Random combinations of terms of every kind.
  std::vector<std::string> terms;
  for (const std::string& piece : kPieces) {
    if (piece != "and" && piece != "or" && piece != "not" && piece != "near") {
      terms.push_back(piece);
    }
  }
  const std::vector<std::string> words = {"wire",     "ship",  "cafe",   "the",
                                          "transfer", "9,500", "muller", "payment"};
  auto term = [&]() -> std::string {
    const auto choice = random() % 10;
    if (choice == 0) return words[random() % words.size()] + "*";
    if (choice == 1) {
      return "\"" + words[random() % words.size()] + " " + words[random() % words.size()] + "\"";
    }
    if (choice == 2) {
      return "NEAR(" + words[random() % words.size()] + " " + words[random() % words.size()] +
             ", " + std::to_string(random() % 4) + ")";
    }
    return terms[random() % terms.size()];
  };
  const std::vector<std::string> operators = {" AND ", " OR ", " NOT ", " "};
  std::function<std::string(int)> expression = [&](int depth) -> std::string {
    if (depth == 0 || random() % 3 == 0) return term();
    std::string left = expression(depth - 1);
    std::string right = expression(depth - 1);
    if (random() % 2 == 0) left = "(" + left + ")";
    if (random() % 2 == 0) right = "(" + right + ")";
    return left + operators[random() % operators.size()] + right;
  };
  for (int n = 0; n < 220; ++n) queries.push_back(expression(1 + n % 3));
  return queries;
}

std::string Key(const json& hit) {
  return hit["source_file"].get<std::string>() + "@" + std::to_string(hit["offset"].get<int64_t>());
}

// The searches are shared among shards, each its own test with its own case, so that each
// stays well within its time also in a sanitized build.
constexpr int kShards = 8;

class SearchBruteForce : public ::testing::TestWithParam<int> {};

TEST_P(SearchBruteForce, EveryQueryFindsWhatAScanOfEveryMessageFinds) {
  const ScratchFolder scratch;
  std::mt19937 random(20070315);
  const fs::path description = scratch.path() / "description.txt";
  std::ofstream(description) << Description(random);
  ASSERT_EQ(RunProgram(MAKE_SAMPLES_PATH, {description.string(), scratch.path().string()}).exitCode,
            0);
  const fs::path casePath = scratch.path() / "case.sqlite";
  const ToolRun indexed =
      RunImarchive({"index", (scratch.path() / "alice").string(), "-o", casePath.string()});
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const std::vector<CaseMessage> messages = CaseMessages(casePath);
  ASSERT_EQ(messages.size(), kArchives.size() * 24 + std::size(kMeasured));
  for (const CaseMessage& message : messages) {
    ASSERT_TRUE(SearchMatcher::Knows(message.text)) << message.text;
  }

  const std::vector<Filter> filters = Filters();
  std::size_t compared = 0;
  std::size_t refused = 0;
  std::set<std::size_t> hitCounts;
  const std::vector<std::string> queries = Queries(random);
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const std::string& query = queries[q];
    const SearchMatcher matcher(query);
    ASSERT_NE(matcher.reading(), SearchMatcher::Reading::Unknown) << query;
    if (matcher.reading() == SearchMatcher::Reading::Valid) {
      std::size_t matching = 0;
      for (const CaseMessage& message : messages) matching += matcher.Matches(message.text) ? 1 : 0;
      hitCounts.insert(matching);
    } else {
      ++refused;
    }
    if (static_cast<int>(q % kShards) != GetParam()) continue;
    // Every query without options and with two of the filters in turn; the fixed forms
    // (the first ones) with every filter.
    std::vector<const Filter*> chosen = {&filters[0], &filters[1 + q % (filters.size() - 1)],
                                         &filters[1 + (q * 7 + 3) % (filters.size() - 1)]};
    if (q < 110) {
      chosen.clear();
      for (const Filter& filter : filters) chosen.push_back(&filter);
    }
    for (const Filter* filter : chosen) {
      std::vector<std::string> arguments = {"search", casePath.string(), query, "--to", "jsonl"};
      arguments.insert(arguments.end(), filter->options.begin(), filter->options.end());
      const ToolRun run = RunImarchive(arguments);
      const std::string shown = query + " " + ::testing::PrintToString(filter->options);
      if (matcher.reading() == SearchMatcher::Reading::Malformed) {
        EXPECT_EQ(run.exitCode, kBadUsage) << shown << ": " << run.out;
        EXPECT_TRUE(run.err.starts_with("imarchive: the query ")) << shown << ": " << run.err;
        ++compared;
        continue;
      }
      ASSERT_EQ(run.exitCode, 0) << shown << ": " << run.err;  // with hits or none
      std::vector<std::string> expected;
      std::map<std::string, const CaseMessage*> byKey;
      for (const CaseMessage& message : messages) {
        byKey[message.Key()] = &message;
        if (filter->Keeps(message) && matcher.Matches(message.text)) {
          expected.push_back(message.Key());
        }
      }
      if (expected.size() > filter->limit) expected.resize(filter->limit);
      std::vector<std::string> found;
      std::istringstream lines(run.out);
      for (std::string line; std::getline(lines, line);) {
        const json hit = json::parse(line);
        found.push_back(Key(hit));
        const auto message = byKey.find(found.back());
        ASSERT_NE(message, byKey.end()) << shown << ": " << line;
        const std::string text = hit["message"];
        EXPECT_EQ(text, message->second->text) << shown;
        std::size_t last = 0;
        for (const json& match : hit["matches"]) {
          const std::size_t begin = match[0];
          const std::size_t end = match[1];
          EXPECT_TRUE(begin >= last && begin < end && end <= text.size()) << shown << ": " << line;
          last = end;
        }
        EXPECT_FALSE(hit["matches"].empty()) << shown << ": " << line;
      }
      if (filter->rank) {
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(found, expected) << shown;
      ++compared;
    }
  }
  // The comparison means something: among all the queries, some with no hit, one, and many,
  // and malformed ones.
  EXPECT_TRUE(hitCounts.contains(0) && hitCounts.contains(1) && *hitCounts.rbegin() > 20);
  EXPECT_GT(refused, 0U);
  EXPECT_GT(compared, 0U);
  std::printf("shard %d: compared %zu searches with brute force (of %zu queries, %zu malformed)\n",
              GetParam(), compared, queries.size(), refused);
}

INSTANTIATE_TEST_SUITE_P(Shards, SearchBruteForce, ::testing::Range(0, kShards));

}  // namespace
}  // namespace imarchive::testing
