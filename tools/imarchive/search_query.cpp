#include "search_query.h"

#include <algorithm>
#include <string_view>

#include "imfilter/host/unicode_text.h"
#include "path_text.h"
#include "unspaced_script.h"

namespace imarchive {
namespace {

// The characters highlight() puts around a match. The text never holds a control character
// (the host shows them as their pictures), so these cannot be confused with it.
constexpr std::string_view kMatchOpen = "\x01";
constexpr std::string_view kMatchClose = "\x02";
constexpr int64_t kNoLimit = -1;
constexpr std::size_t kShortestTrigramTerm = 3;
// A refusal of SQLite's full-text parser that does not begin "fts5:": NEAR(a b, x) with x not
// a number.
constexpr std::string_view kNotADistance = "expected integer";

// Parameters: 1 query, 2 partner, 3 sender, 4 folder, 5 since, 6 until, 7 limit, 8 and 9 the
// highlight marks.
#define IMARCHIVE_HIT_COLUMNS                                                             \
  "m.time, m.kind, m.direction, m.sender, s.partner, s.folder, s.local_user, s.profile, " \
  "s.path, s.version, m.offset, s.sha256, "
#define IMARCHIVE_FILTERS                                                              \
  " AND (?2 IS NULL OR s.partner = ?2) AND (?3 IS NULL OR m.sender = ?3)"              \
  " AND (?4 IS NULL OR s.folder = ?4 COLLATE NOCASE) AND (?5 IS NULL OR m.time >= ?5)" \
  " AND (?6 IS NULL OR m.time <= ?6) "
#define IMARCHIVE_IN_TIME_ORDER " ORDER BY m.time, s.path, s.version, m.offset LIMIT ?7"
#define IMARCHIVE_FULL_TEXT(table)                                                               \
  "SELECT " IMARCHIVE_HIT_COLUMNS "highlight(" table ", 0, ?8, ?9) FROM " table                  \
  " AS f JOIN messages AS m ON m.id = f.rowid JOIN sources AS s ON s.id = m.source WHERE " table \
  " MATCH ?1" IMARCHIVE_FILTERS

constexpr const char* kWordsByTime = IMARCHIVE_FULL_TEXT("message_words") IMARCHIVE_IN_TIME_ORDER;
constexpr const char* kWordsByRank =
    IMARCHIVE_FULL_TEXT("message_words") " ORDER BY f.rank LIMIT ?7";
constexpr const char* kTrigramsByTime =
    IMARCHIVE_FULL_TEXT("message_trigrams") IMARCHIVE_IN_TIME_ORDER;
constexpr const char* kTrigramsByRank =
    IMARCHIVE_FULL_TEXT("message_trigrams") " ORDER BY f.rank LIMIT ?7";
// With a partner or folder filter the few sources it names lead: the ids of their messages
// within the times come from messages_by_source_time alone (a covering index: no message is
// read), and the word's list of rows is read once and kept where its id is one of them. The
// unary plus keeps that test out of FTS5, which would otherwise run the query again for every
// id of the list. Only the hits shown are read and highlighted, one by one.
#define IMARCHIVE_IDS_IN_SOURCES                                                            \
  " +f.rowid IN (SELECT n.id FROM sources AS t CROSS JOIN messages AS n ON n.source = t.id" \
  " WHERE (?2 IS NULL OR t.partner = ?2) AND (?4 IS NULL OR t.folder = ?4 COLLATE NOCASE)"  \
  " AND n.time >= coalesce(?5, -9223372036854775808)"                                       \
  " AND n.time <= coalesce(?6, 9223372036854775807))"
#define IMARCHIVE_HITS_BY_SOURCE(table)                                        \
  "SELECT " IMARCHIVE_HIT_COLUMNS "m.text, m.id FROM " table                   \
  " AS f CROSS JOIN messages AS m"                                             \
  " ON m.id = f.rowid CROSS JOIN sources AS s ON s.id = m.source WHERE " table \
  " MATCH ?1"                                                                  \
  " AND" IMARCHIVE_IDS_IN_SOURCES IMARCHIVE_FILTERS IMARCHIVE_IN_TIME_ORDER
#define IMARCHIVE_HIGHLIGHT(table) \
  "SELECT highlight(" table ", 0, ?2, ?3) FROM " table " WHERE " table " MATCH ?1 AND rowid = ?4"

constexpr const char* kWordHitsBySource = IMARCHIVE_HITS_BY_SOURCE("message_words");
constexpr const char* kWordHighlight = IMARCHIVE_HIGHLIGHT("message_words");
constexpr const char* kTrigramHitsBySource = IMARCHIVE_HITS_BY_SOURCE("message_trigrams");
constexpr const char* kTrigramHighlight = IMARCHIVE_HIGHLIGHT("message_trigrams");

#undef IMARCHIVE_HIGHLIGHT
#undef IMARCHIVE_HITS_BY_SOURCE
#undef IMARCHIVE_IDS_IN_SOURCES

// A short substring: every message is looked at (the marks are not used).
constexpr const char* kSubstring =
    "SELECT " IMARCHIVE_HIT_COLUMNS
    "m.text FROM messages AS m JOIN sources AS s ON "
    "s.id = m.source WHERE instr(m.text, ?1) > 0" IMARCHIVE_FILTERS IMARCHIVE_IN_TIME_ORDER;

#undef IMARCHIVE_FULL_TEXT
#undef IMARCHIVE_IN_TIME_ORDER
#undef IMARCHIVE_FILTERS
#undef IMARCHIVE_HIT_COLUMNS

// A term with no operator, quote or parenthesis: its text is what is looked for.
bool IsPlainTerm(std::u32string_view query) {
  return std::ranges::none_of(query, [](char32_t c) {
    return c == U' ' || c == U'"' || c == U'(' || c == U')' || c == U'*' || c == U':' ||
           c == U'^' || c == U'+' || c == U'\t';
  });
}

// The statements of a search: the hits, and for hits in time order the highlighting of each
// (null when the hits come highlighted, or when matches are found in the text directly).
struct Statements {
  const char* hits;
  const char* highlight;
};

Statements StatementsFor(const SearchRequest& request) {
  const std::u32string query = imfilter::host::DecodeUtf8(request.query);
  const bool bySource = !request.filter.partner.empty() || !request.filter.folder.empty();
  if (!HasUnspacedScript(query)) {
    if (request.byRank) return {kWordsByRank, nullptr};
    return bySource ? Statements{kWordHitsBySource, kWordHighlight}
                    : Statements{kWordsByTime, nullptr};
  }
  if (IsPlainTerm(query) && query.size() < kShortestTrigramTerm) return {kSubstring, nullptr};
  if (request.byRank) return {kTrigramsByRank, nullptr};
  return bySource ? Statements{kTrigramHitsBySource, kTrigramHighlight}
                  : Statements{kTrigramsByTime, nullptr};
}

// The text of a highlighted column without its marks, and where the marks were.
void TakeMatches(const std::string& highlighted, SearchHit& hit) {
  std::size_t begin = 0;
  for (char c : highlighted) {
    if (c == kMatchOpen.front()) {
      begin = hit.text.size();
    } else if (c == kMatchClose.front()) {
      hit.matches.emplace_back(begin, hit.text.size());
    } else {
      hit.text += c;
    }
  }
}

void FindSubstrings(const std::string& needle, SearchHit& hit) {
  for (std::size_t at = hit.text.find(needle); at != std::string::npos && !needle.empty();
       at = hit.text.find(needle, at + needle.size())) {
    hit.matches.emplace_back(at, at + needle.size());
  }
}

SearchHit HitOfRow(const SqliteStatement& row) {
  SearchHit hit;
  hit.time = row.Integer(0);
  hit.kind = row.Text(1);
  hit.direction = row.Text(2);
  hit.sender = row.Text(3);
  hit.partner = row.Text(4);
  hit.folder = row.Text(5);
  hit.localUser = row.Text(6);
  hit.profile = row.Text(7);
  hit.path = row.Text(8);
  hit.version = row.Integer(9);
  hit.offset = row.Integer(10);
  hit.sha256 = row.Text(11);
  return hit;
}

// One sentence on what is wrong with a query SQLite's full-text parser refused.
std::string BadQuerySentence(const std::string& query, const std::string& reason) {
  // The query as reversible text: a line break or an escape the user pasted into it is shown
  // as %0A or %1B, so the sentence stays one line and cannot drive the terminal.
  const std::string quoted = "the query '" + ReversibleText(query) + "' ";
  if (reason.starts_with("no such column")) {
    return quoted +
           "is not valid: a word followed by a colon names a field, and only the text can "
           "be searched, so put such a word in double quotes";
  }
  if (reason.starts_with(kNotADistance)) {
    return quoted + "is not valid: the distance after the comma in NEAR(...) is a whole number";
  }
  return quoted +
         "is not valid: double quotes and parentheses must come in pairs, and AND, OR, NOT "
         "and NEAR(...) must stand between words or phrases (see imarchive search --help)";
}

}  // namespace

SearchStatus RunSearch(SqliteConnection& connection, const SearchRequest& request,
                       std::vector<SearchHit>& hits, std::string& error) {
  if (request.query.find_first_not_of(" \t") == std::string::npos) {
    error = "the query is empty: give a word, a \"phrase\" or a prefix*";
    return SearchStatus::BadQuery;
  }
  const Statements statements = StatementsFor(request);
  const char* sql = statements.hits;
  SqliteStatement* statement = connection.Cached(sql, error);
  if (statement == nullptr) return SearchStatus::Failed;
  SqliteStatement* highlight =
      statements.highlight != nullptr ? connection.Cached(statements.highlight, error) : nullptr;
  if (statements.highlight != nullptr && highlight == nullptr) return SearchStatus::Failed;
  const EntryFilter& filter = request.filter;
  statement->Bind(1, request.query).BindOrNull(2, filter.partner).BindOrNull(3, filter.sender);
  statement->BindOrNull(4, filter.folder).Bind(5, filter.since).Bind(6, filter.until);
  statement->Bind(7, request.limit.value_or(kNoLimit));
  if (sql != kSubstring && !highlight) statement->Bind(8, kMatchOpen).Bind(9, kMatchClose);
  while (statement->Step()) {
    SearchHit hit = HitOfRow(*statement);
    const std::string shown = statement->Text(12);
    if (sql == kSubstring) {
      hit.text = shown;
      FindSubstrings(request.query, hit);
    } else if (highlight) {
      highlight->Reset();
      highlight->Bind(1, request.query).Bind(2, kMatchOpen).Bind(3, kMatchClose);
      highlight->Bind(4, statement->Integer(13));
      if (highlight->Step()) {
        TakeMatches(highlight->Text(0), hit);
      } else {
        hit.text = shown;  // no match to mark (cannot happen for a row the query found)
      }
    } else {
      TakeMatches(shown, hit);
    }
    hits.push_back(std::move(hit));
  }
  const bool failed = statement->failed();
  const std::string reason = failed ? statement->ErrorMessage() : std::string();
  // The statements stay with the connection: reset, they hold no read transaction open until
  // the next search.
  statement->Reset();
  if (highlight) highlight->Reset();
  if (!failed) return SearchStatus::Done;
  if (reason.starts_with("fts5:") || reason.starts_with("no such column") ||
      reason.starts_with("unknown special query") || reason.starts_with("unterminated") ||
      reason.starts_with(kNotADistance)) {
    error = BadQuerySentence(request.query, reason);
    return SearchStatus::BadQuery;
  }
  error = reason;
  return SearchStatus::Failed;
}

}  // namespace imarchive
