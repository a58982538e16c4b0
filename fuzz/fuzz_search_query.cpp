// SPDX-License-Identifier: Apache-2.0
// Fuzz target: a search of a small case index (in memory) with any query text. It checks that
//   - a query is either refused with one sentence for the user or runs: SQLite never reports
//     an error of its own, whichever statement the query leads to (words or trigrams, in time
//     order or by relevance, with a partner or folder filter or without);
//   - every statement agrees: by relevance gives the hits of time order, in some order; a
//     partner or a folder filter gives exactly the hits of time order from that source, and a
//     limit the first hits of time order, with a filter or without, and also in a case where
//     a source has no span (as a version of the program that kept none left it);
//   - every hit is a message of the case, its text given back unchanged with the marks of
//     its matches taken out, and every match a non-empty, ordered range within that text;
//   - the hits are exactly the messages that the brute-force matcher of the test fixtures
//     finds, in time order, and the query is refused exactly when the matcher reads it as
//     malformed (for a query with characters the matcher does not know, only the checks
//     above).
//
// Input: one byte of flags (1: the filtered search names the folder instead of the partner),
// then the query, as the user typed it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "case/case_database.h"
#include "case/search_query.h"
#include "case/unspaced_script.h"
#include "case/word_tokens.h"
#include "fuzz_check.h"
#include "search_matcher.h"

namespace imarchive::fuzzing {
namespace {

constexpr uint8_t kFlagFolderFilter = 1;
constexpr int64_t kLimit = 2;

// Words in several scripts, with diacritics, with the operators' names as words, and texts in
// scripts written without spaces (Japanese, Thai), so that both full-text tables are reached.
struct CaseText {
  int64_t time;
  const char* sender;
  const char* text;
};

constexpr CaseText kBuddyTexts[] = {
    {1173960000, "me", "Café au lait with Müller at noon"},
    {1173960041, "buddy", "AND then OR NOT NEAR the end: first half, last half"},
    {1173960100, "me", "東京で会いましょう、明日の午後"},
    {1173960100, "buddy", "say \"hi\" (twice) * prefix^ caret+plus"},
};
constexpr CaseText kRoomTexts[] = {
    {1173960050, "host", "Спасибо, brilliant cafe"},
    {1173960200, "guest", "สวัสดีครับ ภาษาไทย and 中文"},
    {1173960300, "guest", "half a cafe and a half"},
};

struct CaseSourceTexts {
  const char* partner;
  const char* folder;
  std::span<const CaseText> texts;
};

const CaseSourceTexts kSources[] = {
    {"buddy", "Messages", kBuddyTexts},
    {"room", "Conferences", kRoomTexts},
};

constexpr int64_t kOffsetStep = 100;  // between the messages of a source

std::string PathOf(const CaseSourceTexts& source) {
  return std::string(source.folder) + "/" + source.partner + "/20070315-me.dat";
}

// With `spans` false, the first source's span is taken out again.
CaseDatabase MakeCase(bool spans) {
  Expected<CaseDatabase> database = CaseDatabase::Open(":memory:");
  FUZZ_CHECK(database.HasValue(), "an in-memory case opens");
  const Expected<int64_t> run = database->BeginRun({"fuzz", "fuzz", "fuzz", "now"});
  FUZZ_CHECK(run.HasValue(), "a run begins");
  Expected<std::unique_ptr<WordTokenizer>> made = WordTokenizer::Make();
  FUZZ_CHECK(made.HasValue(), "a word tokenizer is made");
  const std::unique_ptr<WordTokenizer> tokenizer = std::move(*made);
  for (const CaseSourceTexts& sourceTexts : kSources) {
    CaseSource source;
    source.profile = "/profile";
    source.path = PathOf(sourceTexts);
    source.sha256 = std::string(64, 'a');
    source.modified = "2007-03-15T12:00:00Z";
    source.folder = sourceTexts.folder;
    source.partner = sourceTexts.partner;
    source.localUser = "me";
    source.anomalies = "[]";
    std::vector<CaseMessage> messages;
    ArchiveWords words;  // found as the index's readers find them
    int64_t offset = 0;
    for (const CaseText& text : sourceTexts.texts) {
      messages.push_back({offset, text.time, "Message Sent", "outgoing", text.sender, text.text,
                          HasUnspacedScript(text.text)});
      tokenizer->Add(text.text, words);
      offset += kOffsetStep;
    }
    FUZZ_CHECK(database->AddSource(*run, source, messages, &words, kSeenNew).HasValue(),
               "a source is added");
  }
  FUZZ_CHECK(spans || database->connection()
                          .Execute("DELETE FROM source_spans WHERE source = (SELECT min(source) "
                                   "FROM source_spans)")
                          .HasValue(),
             "a span is taken out");
  return std::move(*database);
}

bool IsCaseText(const SearchHit& hit) {
  for (const CaseSourceTexts& source : kSources) {
    if (hit.partner != source.partner || hit.folder != source.folder) continue;
    for (const CaseText& text : source.texts) {
      if (hit.text == text.text && hit.sender == text.sender && hit.time == text.time) return true;
    }
  }
  return false;
}

bool IsControl(char c) {
  constexpr unsigned char kSpace = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  const auto byte = static_cast<unsigned char>(c);
  return byte < kSpace || byte == kDelete;
}

auto KeyOf(const SearchHit& hit) { return std::tie(hit.path, hit.version, hit.offset); }

bool SameHit(const SearchHit& a, const SearchHit& b) {
  return KeyOf(a) == KeyOf(b) && a.text == b.text && a.matches == b.matches;
}

bool SameHits(std::span<const SearchHit> a, std::span<const SearchHit> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameHit);
}

std::vector<SearchHit> InKeyOrder(std::vector<SearchHit> hits) {
  std::sort(hits.begin(), hits.end(),
            [](const SearchHit& a, const SearchHit& b) { return KeyOf(a) < KeyOf(b); });
  return hits;
}

struct Outcome {
  bool refused = false;  // a query that is no query, refused with a sentence
  std::vector<SearchHit> hits;
  std::string sentence;
};

Outcome Search(SqliteConnection& connection, const SearchRequest& request) {
  Expected<SearchAnswer> answer = RunSearch(connection, request);
  if (!answer) {
    std::fprintf(stderr, "query: %s\nSQLite: %s\n", request.query.c_str(), answer.Error().c_str());
  }
  FUZZ_CHECK(answer.HasValue(),
             "a query is refused with a sentence or runs, never with an SQL error");
  Outcome outcome{!answer->badQuery.empty(), std::move(answer->hits), answer->badQuery};
  if (outcome.refused) {
    FUZZ_CHECK(outcome.sentence.starts_with("the query ") && outcome.hits.empty() &&
                   std::none_of(outcome.sentence.begin(), outcome.sentence.end(), IsControl),
               "a refused query gives one sentence, on one line and without control "
               "characters, and no hits");
    return outcome;
  }
  for (const SearchHit& hit : outcome.hits) {
    FUZZ_CHECK(IsCaseText(hit), "a hit is a message of the case, its text unchanged");
    std::size_t last = 0;
    for (const auto& [begin, end] : hit.matches) {
      FUZZ_CHECK(begin >= last && begin < end && end <= hit.text.size(),
                 "matches are non-empty, ordered ranges within the text");
      last = end;
    }
  }
  return outcome;
}

}  // namespace
}  // namespace imarchive::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imarchive;
  using namespace imarchive::fuzzing;
  if (size == 0) return 0;
  static CaseDatabase database = MakeCase(true);
  static CaseDatabase withoutASpan = MakeCase(false);
  SqliteConnection& connection = database.connection();

  SearchRequest request;
  request.query.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome byTime = Search(connection, request);

  // The brute force: every message of the case, in time order, that the matcher finds.
  const imfilter::fixtures::SearchMatcher matcher(request.query);
  if (matcher.reading() != imfilter::fixtures::SearchMatcher::Reading::Unknown) {
    if ((matcher.reading() == imfilter::fixtures::SearchMatcher::Reading::Malformed) !=
        byTime.refused) {
      std::fprintf(stderr, "query: %s\nrefused: %s\n", request.query.c_str(),
                   byTime.sentence.c_str());
    }
    FUZZ_CHECK((matcher.reading() == imfilter::fixtures::SearchMatcher::Reading::Malformed) ==
                   byTime.refused,
               "a query is refused exactly when it is malformed");
    std::vector<std::tuple<int64_t, std::string, int64_t>> expected;
    for (const CaseSourceTexts& source : kSources) {
      int64_t offset = 0;
      for (const CaseText& text : source.texts) {
        if (matcher.Matches(text.text)) {
          expected.emplace_back(text.time, PathOf(source), offset);
        }
        offset += kOffsetStep;
      }
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::tuple<int64_t, std::string, int64_t>> found;
    for (const SearchHit& hit : byTime.hits) found.emplace_back(hit.time, hit.path, hit.offset);
    if (found != expected) {
      std::fprintf(stderr, "query: %s\nfound %zu hits, the matcher %zu\n", request.query.c_str(),
                   found.size(), expected.size());
    }
    FUZZ_CHECK(found == expected, "the hits are the messages a brute-force scan finds");
  }

  request.byRank = true;
  const Outcome byRank = Search(connection, request);
  request.byRank = false;
  FUZZ_CHECK(byRank.refused == byTime.refused, "by relevance refuses the queries time order does");
  FUZZ_CHECK(SameHits(InKeyOrder(byRank.hits), InKeyOrder(byTime.hits)),
             "by relevance gives the hits of time order");

  const bool byFolder = (data[0] & kFlagFolderFilter) != 0;
  for (const CaseSourceTexts& source : kSources) {
    request.filter = {};
    if (byFolder) {
      request.filter.folder = source.folder;
    } else {
      request.filter.partner = source.partner;
    }
    const Outcome filtered = Search(connection, request);
    FUZZ_CHECK(filtered.refused == byTime.refused, "a filter refuses the queries time order does");
    std::vector<SearchHit> expected;
    for (const SearchHit& hit : byTime.hits) {
      if (hit.partner == source.partner) expected.push_back(hit);
    }
    FUZZ_CHECK(SameHits(filtered.hits, expected),
               "a partner or folder filter gives the hits of time order from that source");
    request.limit = kLimit;
    const Outcome firstFiltered = Search(connection, request);
    request.limit.reset();
    FUZZ_CHECK(SameHits(firstFiltered.hits,
                        std::span(expected).first(std::min<std::size_t>(expected.size(), kLimit))),
               "with a filter, a limit gives the first hits of time order from that source");
  }
  request.filter = {};

  request.limit = kLimit;
  const Outcome limited = Search(connection, request);
  const std::size_t shown = std::min<std::size_t>(byTime.hits.size(), kLimit);
  FUZZ_CHECK(SameHits(limited.hits, std::span(byTime.hits).first(shown)),
             "a limit gives the first hits of time order");
  const Outcome partlySpanned = Search(withoutASpan.connection(), request);
  FUZZ_CHECK(SameHits(partlySpanned.hits, limited.hits),
             "a case with a source left without its span gives the same first hits");
  return 0;
}
