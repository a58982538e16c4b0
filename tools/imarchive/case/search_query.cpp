// SPDX-License-Identifier: Apache-2.0
#include "case/search_query.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <queue>
#include <span>
#include <string_view>
#include <tuple>

#include "base/path_text.h"
#include "case/query_syntax.h"
#include "case/unspaced_script.h"
#include "case/word_tokens.h"
#include "imfilter/host/unicode_text.h"

namespace imarchive {
namespace {

// The characters highlight() puts around a match. The text never holds a control character
// (the host shows them as their pictures), so these cannot be confused with it.
constexpr std::string_view kMatchOpen = "\x01";
constexpr std::string_view kMatchClose = "\x02";
constexpr std::size_t kShortestTrigramTerm = 3;
// What SQLite says of a table a case lacks: the spans of one made before sources had them,
// the tags of one made before tags.
constexpr std::string_view kNoSuchTable = "no such table";
constexpr std::string_view kNoSpansTable = kNoSuchTable;

// The columns after the hit's own (HitOfRow): its message's id, then its text.
constexpr int kIdColumn = 12;
constexpr int kTextColumn = 13;

// Parameters: 1 query, 2 partner, 3 sender, 4 folder, 5 since, 6 until, 7 limit, 8 and 9 the
// highlight marks.
#define IMARCHIVE_HIT_COLUMNS                                                             \
  "m.time, m.kind, m.direction, m.sender, s.partner, s.folder, s.local_user, s.profile, " \
  "s.path, s.version, m.offset, s.sha256, m.id, "
#define IMARCHIVE_FILTERS                                                              \
  " AND (?2 IS NULL OR s.partner = ?2) AND (?3 IS NULL OR m.sender = ?3)"              \
  " AND (?4 IS NULL OR s.folder = ?4 COLLATE NOCASE) AND (?5 IS NULL OR m.time >= ?5)" \
  " AND (?6 IS NULL OR m.time <= ?6) "
#define IMARCHIVE_IN_TIME_ORDER " ORDER BY m.time, s.path, s.version, m.offset"
// Bound only where there is a limit: a bound LIMIT of -1 makes SQLite's sorter keep the first
// N rows in a temporary B-tree (spilled to disk for many hits) instead of sorting them once.
#define IMARCHIVE_LIMIT " LIMIT ?7"
#define IMARCHIVE_FULL_TEXT(table)                                                               \
  "SELECT " IMARCHIVE_HIT_COLUMNS "highlight(" table ", 0, ?8, ?9) FROM " table                  \
  " AS f JOIN messages AS m ON m.id = f.rowid JOIN sources AS s ON s.id = m.source WHERE " table \
  " MATCH ?1" IMARCHIVE_FILTERS

constexpr const char* kWordsByTime = IMARCHIVE_FULL_TEXT("message_words") IMARCHIVE_IN_TIME_ORDER;
constexpr const char* kWordsByTimeLimited =
    IMARCHIVE_FULL_TEXT("message_words") IMARCHIVE_IN_TIME_ORDER IMARCHIVE_LIMIT;
constexpr const char* kWordsByRank = IMARCHIVE_FULL_TEXT("message_words") " ORDER BY f.rank";
constexpr const char* kWordsByRankLimited =
    IMARCHIVE_FULL_TEXT("message_words") " ORDER BY f.rank" IMARCHIVE_LIMIT;
// With a partner or folder filter, in a case without spans (made by a version of the program
// that kept an index of the messages by source instead): the few sources the filter names
// lead, the ids of their messages within the times come from that index, and the word's list
// of rows is read once and kept where its id is one of them. The unary plus keeps that test
// out of FTS5, which would otherwise run the query again for every id of the list. Only the
// hits shown are read and highlighted, one by one.
#define IMARCHIVE_IDS_IN_SOURCES                                                            \
  " +f.rowid IN (SELECT n.id FROM sources AS t CROSS JOIN messages AS n ON n.source = t.id" \
  " WHERE (?2 IS NULL OR t.partner = ?2) AND (?4 IS NULL OR t.folder = ?4 COLLATE NOCASE)"  \
  " AND n.time >= coalesce(?5, -9223372036854775808)"                                       \
  " AND n.time <= coalesce(?6, 9223372036854775807))"
#define IMARCHIVE_HITS_BY_SOURCE(table)                                        \
  "SELECT " IMARCHIVE_HIT_COLUMNS "m.text FROM " table                         \
  " AS f CROSS JOIN messages AS m"                                             \
  " ON m.id = f.rowid CROSS JOIN sources AS s ON s.id = m.source WHERE " table \
  " MATCH ?1"                                                                  \
  " AND" IMARCHIVE_IDS_IN_SOURCES IMARCHIVE_FILTERS IMARCHIVE_IN_TIME_ORDER
#define IMARCHIVE_HIGHLIGHT(table) \
  "SELECT highlight(" table ", 0, ?2, ?3) FROM " table " WHERE " table " MATCH ?1 AND rowid = ?4"

constexpr const char* kWordHitsBySource = IMARCHIVE_HITS_BY_SOURCE("message_words");
constexpr const char* kWordHitsBySourceLimited =
    IMARCHIVE_HITS_BY_SOURCE("message_words") IMARCHIVE_LIMIT;
constexpr const char* kWordHighlight = IMARCHIVE_HIGHLIGHT("message_words");

// Led by the sources' spans: the ids of the hits (from the full-text index alone, in id
// order), the spans of every source with whether its source passes the archive-level filters,
// and one hit's row read by its id.
#define IMARCHIVE_HIT_IDS(table) \
  "SELECT rowid FROM " table " WHERE " table " MATCH ?1 ORDER BY rowid"
constexpr const char* kWordHitIds = IMARCHIVE_HIT_IDS("message_words");
// The ids of the hits of one span, from ?2 to ?3.
#define IMARCHIVE_HIT_IDS_BETWEEN(table)      \
  "SELECT rowid FROM " table " WHERE " table  \
  " MATCH ?1 AND rowid >= ?2 AND rowid <= ?3" \
  " ORDER BY rowid"
constexpr const char* kWordHitIdsBetween = IMARCHIVE_HIT_IDS_BETWEEN("message_words");
// The shown hits highlighted in one query: the query once more over the ids from the first to
// the last of them, keeping those of the list ?6 (a JSON array). The unary plus keeps the
// list out of FTS5, which would run the query once for each id.
#define IMARCHIVE_HIGHLIGHT_RANGE(table)                                      \
  "SELECT rowid, highlight(" table ", 0, ?2, ?3) FROM " table " WHERE " table \
  " MATCH ?1"                                                                 \
  " AND rowid >= ?4 AND rowid <= ?5 AND +rowid IN (SELECT value FROM json_each(?6))"
constexpr const char* kWordHighlightRange = IMARCHIVE_HIGHLIGHT_RANGE("message_words");
constexpr const char* kSpans =
    "SELECT p.first_message, p.last_message, p.earliest, (?2 IS NULL OR s.partner = ?2)"
    " AND (?4 IS NULL OR s.folder = ?4 COLLATE NOCASE) AND (?5 IS NULL OR p.latest >= ?5)"
    " AND (?6 IS NULL OR p.earliest <= ?6) FROM source_spans AS p JOIN sources AS s"
    " ON s.id = p.source ORDER BY p.first_message";
constexpr const char* kLastMessage = "SELECT coalesce(max(id), 0) FROM messages";
// The messages with the tag ?1, in time order.
#define IMARCHIVE_TAGGED_HITS                                                   \
  "SELECT " IMARCHIVE_HIT_COLUMNS                                               \
  "m.text FROM messages AS m JOIN sources AS s ON s.id = m.source"              \
  " WHERE m.id IN (SELECT message FROM tags WHERE name = ?1)" IMARCHIVE_FILTERS \
      IMARCHIVE_IN_TIME_ORDER
constexpr const char* kTaggedHits = IMARCHIVE_TAGGED_HITS;
constexpr const char* kTaggedHitsLimited = IMARCHIVE_TAGGED_HITS IMARCHIVE_LIMIT;
#undef IMARCHIVE_TAGGED_HITS
constexpr const char* kTaggedIds = "SELECT DISTINCT message FROM tags WHERE name = ?1";
constexpr const char* kHitOfId = "SELECT " IMARCHIVE_HIT_COLUMNS
                                 "m.text FROM messages AS m JOIN sources AS s ON s.id = m.source"
                                 " WHERE m.id = ?1" IMARCHIVE_FILTERS;

#undef IMARCHIVE_HIGHLIGHT_RANGE
#undef IMARCHIVE_HIT_IDS_BETWEEN
#undef IMARCHIVE_HIT_IDS
#undef IMARCHIVE_HIGHLIGHT
#undef IMARCHIVE_HITS_BY_SOURCE
#undef IMARCHIVE_IDS_IN_SOURCES

#undef IMARCHIVE_FULL_TEXT
#undef IMARCHIVE_LIMIT
#undef IMARCHIVE_IN_TIME_ORDER
#undef IMARCHIVE_FILTERS
#undef IMARCHIVE_HIT_COLUMNS

// The statements for the hits in time order led by the sources' spans: of a full-text table,
// or of a short substring, whose hits can only be found span by span (there are no ids of all
// hits at once) and whose matches are found in the text (there is no highlighting).
struct FirstHitStatements {
  const char* hitIds;
  const char* hitIdsBetween;
  const char* highlightRange;
  const char* highlightOne;
};
constexpr FirstHitStatements kFirstWordHits{kWordHitIds, kWordHitIdsBetween, kWordHighlightRange,
                                            kWordHighlight};

// The statements of a search: the hits, and for hits in time order the highlighting of each
// (null when the hits come highlighted, or when matches are found in the text directly).
// A search in time order with a limit, or with a partner or folder filter, leads with the
// sources' spans (`firstHits`) where the case has them.
struct Statements {
  const char* hits;         // every hit
  const char* hitsLimited;  // the first ?7
  const char* highlight;
  const FirstHitStatements* firstHits = nullptr;
};

// Whether the filter names sources (by partner or folder) rather than only messages.
bool NamesSources(const EntryFilter& filter) {
  return !filter.partner.empty() || !filter.folder.empty();
}

// The statements of a query of words alone, `request.query` in full-text syntax.
Statements StatementsFor(const SearchRequest& request) {
  if (request.byRank) return {kWordsByRank, kWordsByRankLimited, nullptr};
  return NamesSources(request.filter)
             ? Statements{kWordHitsBySource, kWordHitsBySourceLimited, kWordHighlight,
                          &kFirstWordHits}
             : Statements{kWordsByTime, kWordsByTimeLimited, nullptr, &kFirstWordHits};
}

void BindFilters(SqliteStatement& statement, const EntryFilter& filter) {
  statement.BindOrNull(2, filter.partner).BindOrNull(3, filter.sender);
  statement.BindOrNull(4, filter.folder).Bind(5, filter.since).Bind(6, filter.until);
}

// The text of a highlighted column without its marks, and where the marks were.
void TakeMatches(std::string_view highlighted, SearchHit& hit) {
  hit.text.reserve(hit.text.size() + highlighted.size());
  // The place of the next `mark` at or after `from`, or the end.
  const auto next = [&](char mark, std::size_t from) {
    return std::min(highlighted.find(mark, from), highlighted.size());
  };
  std::size_t open = next(kMatchOpen.front(), 0);
  std::size_t close = next(kMatchClose.front(), 0);
  std::size_t begin = 0;
  for (std::size_t at = 0;;) {
    const std::size_t mark = std::min(open, close);
    hit.text.append(highlighted.substr(at, mark - at));
    if (mark == highlighted.size()) break;
    if (mark == open) {
      begin = hit.text.size();
      open = next(kMatchOpen.front(), mark + 1);
    } else {
      hit.matches.emplace_back(begin, hit.text.size());
      close = next(kMatchClose.front(), mark + 1);
    }
    at = mark + 1;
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
  hit.id = row.Integer(kIdColumn);
  return hit;
}

// Whether `a` comes before `b` in the order of hits in time: time, then the file (path and
// version, compared byte by byte as SQLite does), then the offset in it.
bool EarlierHit(const SearchHit& a, const SearchHit& b) {
  return std::tie(a.time, a.path, a.version, a.offset) <
         std::tie(b.time, b.path, b.version, b.offset);
}

// The ids of a source's messages, a range [first, last], and the earliest of their times.
struct Span {
  int64_t first = 0;
  int64_t last = 0;
  int64_t earliest = 0;
  bool passes = false;        // its source passes the partner, folder and time filters
  std::size_t hitsBegin = 0;  // its hits: [hitsBegin, hitsEnd) of the ids found
  std::size_t hitsEnd = 0;
};

enum class SpanSearch { Done, NoSpans };

struct CaseSpans {
  std::vector<Span> spans;  // in id order
  std::size_t passing = 0;  // of them, those whose sources pass the filters
  bool coverAll = false;    // every message is in a span
};

// The spans of every source in id order; none when the case has no spans to lead with (it
// was made by a version of the program that did not record them, and searched before a run
// of this one added them, and has no table of them when a version before spans made it) or when
// two overlap, which one writer never makes. A failure when the case cannot be read.
Expected<CaseSpans> SpansOf(SqliteConnection& connection, const EntryFilter& filter) {
  Expected<SqliteStatement*> spansQuery = connection.Cached(kSpans);
  if (!spansQuery) {
    if (spansQuery.Error().starts_with(kNoSpansTable)) return CaseSpans{};
    return spansQuery.TakeFailure();
  }
  Expected<SqliteStatement*> lastQuery = connection.Cached(kLastMessage);
  if (!lastQuery) return lastQuery.TakeFailure();
  SqliteStatement* query = *spansQuery;
  SqliteStatement* last = *lastQuery;
  BindFilters(*query, filter);
  CaseSpans found;
  std::vector<Span>& spans = found.spans;
  int64_t covered = 0;
  while (query->Step()) {
    const Span span{query->Integer(0), query->Integer(1), query->Integer(2),
                    query->Integer(3) != 0};
    if (span.last < span.first || (!spans.empty() && span.first <= spans.back().last)) {
      query->Reset();
      return CaseSpans{};
    }
    spans.push_back(span);
    covered += span.last - span.first + 1;
    if (span.passes) ++found.passing;
  }
  if (query->failed()) {
    Failure failure(query->ErrorMessage());
    query->Reset();
    return failure;
  }
  query->Reset();
  // Message ids run from 1 without a gap (no message is ever deleted), so spans that hold as
  // many ids as the last message's leave none out.
  if (last->Step()) found.coverAll = covered == last->Integer(0);
  if (last->failed()) {
    Failure failure(last->ErrorMessage());
    last->Reset();
    return failure;
  }
  last->Reset();
  return found;
}

// The ids of every hit, in id order, from the full-text index alone (no message is read); each
// span's hits are a run of them. The ids in no span (sources added by an older version of the
// program) go to `unspanned` too.
Status FindHitIds(SqliteStatement& query, const std::string& text, std::vector<Span>& spans,
                  std::vector<int64_t>& ids, std::vector<int64_t>& unspanned) {
  query.Bind(1, text);
  for (std::size_t s = 0; query.Step();) {
    const int64_t id = query.Integer(0);
    while (s < spans.size() && spans[s].last < id) ++s;
    if (s == spans.size() || id < spans[s].first) {
      unspanned.push_back(id);
    } else {
      if (spans[s].hitsBegin == spans[s].hitsEnd) spans[s].hitsBegin = ids.size();
      spans[s].hitsEnd = ids.size() + 1;
    }
    ids.push_back(id);
  }
  Status read;
  if (query.failed()) read = Failure(query.ErrorMessage());
  query.Reset();
  return read;
}

// The hits that pass the filters, read row by row until no other can come before the first
// `limit` of them: sources are visited in the order of their earliest message, and once
// `limit` hits are held, a source whose earliest message comes after the last of them cannot
// add one, and neither can any after it. Hits in no span are always read. With their ids.
//
// `fetch` finds a span's hits when it is visited (nothing, once they are all found); a span it
// is not called for is visited only if it has hits.
using FetchHits = std::function<Status(Span&)>;

// The most hits a search shows: all of them without a limit.
std::size_t MostHits(const SearchRequest& request) {
  return request.limit ? static_cast<std::size_t>(*request.limit)
                       : std::numeric_limits<std::size_t>::max();
}

Status ReadFirstHits(SqliteStatement& row, const SearchRequest& request, std::vector<Span>& spans,
                     const std::vector<int64_t>& ids, const std::vector<int64_t>& unspanned,
                     const FetchHits& fetch, std::vector<std::pair<SearchHit, int64_t>>& found) {
  std::vector<Span*> order;
  for (Span& span : spans) {
    if (span.passes && (fetch || span.hitsEnd > span.hitsBegin)) order.push_back(&span);
  }
  std::ranges::sort(order, {}, &Span::earliest);
  const std::size_t limit = MostHits(request);
  // The times of the first `limit` hits read; without a limit every hit is read, and none is
  // kept here.
  std::priority_queue<int64_t> firstTimes;
  auto read = [&](int64_t id) {
    row.Reset();
    row.Bind(1, id);
    BindFilters(row, request.filter);
    if (!row.Step()) return !row.failed();
    SearchHit hit = HitOfRow(row);
    hit.text = row.Text(kTextColumn);
    if (request.limit) {
      firstTimes.push(hit.time);
      if (firstTimes.size() > limit) firstTimes.pop();
    }
    found.emplace_back(std::move(hit), id);
    return true;
  };
  bool readAll = std::ranges::all_of(unspanned, read);
  Status fetched;
  for (auto next = order.begin(); readAll && next != order.end(); ++next) {
    if (firstTimes.size() == limit && (*next)->earliest > firstTimes.top()) break;
    if (fetch) fetched = fetch(**next);
    if (!fetched) break;
    for (std::size_t i = (*next)->hitsBegin; readAll && i < (*next)->hitsEnd; ++i) {
      readAll = read(ids[i]);
    }
  }
  if (!readAll) fetched = Failure(row.ErrorMessage());
  row.Reset();
  return fetched;
}

// Marks the matches in the text of the hits `found`. Each full-text query costs, before its
// first row, a seek in every segment of the index for every term: the hits are highlighted in
// one query over the ids from the first to the last of them, unless that range holds so many
// other hits that a query for each costs less.
constexpr std::size_t kHitsInRangePerShownHit = 256;

Status MarkMatches(SqliteConnection& connection, const FirstHitStatements& statements,
                   const std::string& query, std::span<const int64_t> ids,
                   std::span<std::pair<SearchHit, int64_t>> found) {
  if (found.empty()) return {};
  std::vector<std::pair<int64_t, std::size_t>> shown;  // id, place in `found`
  for (std::size_t i = 0; i < found.size(); ++i) shown.emplace_back(found[i].second, i);
  std::ranges::sort(shown);
  const auto inRange = static_cast<std::size_t>(std::ranges::upper_bound(ids, shown.back().first) -
                                                std::ranges::lower_bound(ids, shown.front().first));
  const bool oneQuery = inRange <= kHitsInRangePerShownHit * shown.size();
  Expected<SqliteStatement*> cached =
      connection.Cached(oneQuery ? statements.highlightRange : statements.highlightOne);
  if (!cached) return cached.TakeFailure();
  SqliteStatement* highlight = *cached;
  bool failed = false;
  // A hit the query no longer marks (it cannot happen for a row the query found) keeps its
  // text unmarked.
  auto mark = [&](SearchHit& hit, int textColumn) {
    hit.text.clear();
    TakeMatches(highlight->TextView(textColumn), hit);
  };
  if (oneQuery) {
    std::string list = "[";
    for (const auto& [id, place] : shown) list += std::to_string(id) + ",";
    list.back() = ']';
    highlight->Bind(1, query).Bind(2, kMatchOpen).Bind(3, kMatchClose);
    highlight->Bind(4, shown.front().first).Bind(5, shown.back().first).Bind(6, list);
    for (auto next = shown.begin(); highlight->Step();) {  // in id order
      const int64_t id = highlight->Integer(0);
      while (next != shown.end() && next->first < id) ++next;
      if (next != shown.end() && next->first == id) mark(found[next->second].first, 1);
    }
    failed = highlight->failed();
  } else {
    for (auto& [hit, id] : found) {
      highlight->Reset();
      highlight->Bind(1, query).Bind(2, kMatchOpen).Bind(3, kMatchClose).Bind(4, id);
      if (highlight->Step()) mark(hit, 0);
      failed = highlight->failed();
      if (failed) break;
    }
  }
  Status marked;
  if (failed) marked = Failure(highlight->ErrorMessage());
  highlight->Reset();
  return marked;
}

// With few sources passing the filters (a partner, a folder, a few days), their hits are
// asked for span by span, each a full-text query over the span's ids, instead of all hits at
// once: a query costs about as much as reading this many hits.
constexpr std::size_t kMostSpansAskedOneByOne = 64;

// The first request.limit hits in time order (all, without a limit), led by the sources'
// spans: only the rows of the hits of the earliest sources are read, not every hit's to sort
// them all, and only those of the sources that pass the filters. NoSpans when the spans
// cannot lead: the case has none, or a short substring's case has messages in no span.
Expected<SpanSearch> FirstHitsBySpan(SqliteConnection& connection,
                                     const FirstHitStatements& statements,
                                     const SearchRequest& request, std::vector<SearchHit>& hits) {
  Expected<CaseSpans> spansFound = SpansOf(connection, request.filter);
  if (!spansFound) return spansFound.TakeFailure();
  CaseSpans& caseSpans = *spansFound;
  std::vector<Span>& spans = caseSpans.spans;
  if (spans.empty()) return SpanSearch::NoSpans;
  const bool oneByOne = caseSpans.coverAll && caseSpans.passing <= kMostSpansAskedOneByOne;
  Expected<SqliteStatement*> idCached =
      connection.Cached(oneByOne ? statements.hitIdsBetween : statements.hitIds);
  if (!idCached) return idCached.TakeFailure();
  Expected<SqliteStatement*> rowCached = connection.Cached(kHitOfId);
  if (!rowCached) return rowCached.TakeFailure();
  SqliteStatement* idQuery = *idCached;
  SqliteStatement* row = *rowCached;
  std::vector<int64_t> ids;
  std::vector<int64_t> unspanned;
  FetchHits fetch;
  if (oneByOne) {
    fetch = [&](Span& span) {
      idQuery->Reset();
      idQuery->Bind(1, request.query).Bind(2, span.first).Bind(3, span.last);
      span.hitsBegin = ids.size();
      while (idQuery->Step()) ids.push_back(idQuery->Integer(0));
      span.hitsEnd = ids.size();
      Status fetched;
      if (idQuery->failed()) fetched = Failure(idQuery->ErrorMessage());
      idQuery->Reset();
      return fetched;
    };
  } else if (Status found = FindHitIds(*idQuery, request.query, spans, ids, unspanned); !found) {
    return found.TakeFailure();
  }
  std::vector<std::pair<SearchHit, int64_t>> found;  // with its id
  if (Status read = ReadFirstHits(*row, request, spans, ids, unspanned, fetch, found); !read) {
    return read.TakeFailure();
  }
  std::ranges::sort(found, EarlierHit, &std::pair<SearchHit, int64_t>::first);
  if (found.size() > MostHits(request)) found.resize(MostHits(request));
  if (!oneByOne) {
    if (Status marked = MarkMatches(connection, statements, request.query, ids, found); !marked) {
      return marked.TakeFailure();
    }
  } else {
    // Only the hits of the spans visited are known: each span's shown hits are highlighted
    // among that span's hits.
    std::ranges::sort(found, {}, &std::pair<SearchHit, int64_t>::second);
    for (auto first = found.begin(); first != found.end();) {
      // The span whose ids hold the hit: the last to begin at or before it (spans are in id
      // order and do not overlap).
      const auto after = std::ranges::upper_bound(spans, first->second, {}, &Span::first);
      if (after == spans.begin() || first->second > std::prev(after)->last) {  // cannot happen
        ++first;
        continue;
      }
      const auto span = std::prev(after);
      const auto end = std::find_if(first, found.end(),
                                    [&](const auto& hit) { return hit.second > span->last; });
      const std::span<const int64_t> spanIds(ids.data() + span->hitsBegin,
                                             span->hitsEnd - span->hitsBegin);
      Status marked =
          MarkMatches(connection, statements, request.query, spanIds, std::span(first, end));
      if (!marked) return marked.TakeFailure();
      first = end;
    }
    std::ranges::sort(found, EarlierHit, &std::pair<SearchHit, int64_t>::first);
  }
  for (auto& [hit, id] : found) hits.push_back(std::move(hit));
  return SpanSearch::Done;
}

// The hits of a query of words alone. A refusal of SQLite is a failure: the query it was given
// is made here from a query already read, so no refusal of it is the user's to mend.
Status SearchWords(SqliteConnection& connection, const SearchRequest& request,
                   std::vector<SearchHit>& hits) {
  const Statements statements = StatementsFor(request);
  if (statements.firstHits != nullptr && (request.limit || NamesSources(request.filter))) {
    Expected<SpanSearch> bySpan = FirstHitsBySpan(connection, *statements.firstHits, request, hits);
    if (!bySpan) return bySpan.TakeFailure();
    if (*bySpan == SpanSearch::Done) return {};
  }
  const char* sql = request.limit ? statements.hitsLimited : statements.hits;
  Expected<SqliteStatement*> cached = connection.Cached(sql);
  if (!cached) return cached.TakeFailure();
  SqliteStatement* statement = *cached;
  SqliteStatement* highlight = nullptr;
  if (statements.highlight != nullptr) {
    Expected<SqliteStatement*> highlightCached = connection.Cached(statements.highlight);
    if (!highlightCached) return highlightCached.TakeFailure();
    highlight = *highlightCached;
  }
  statement->Bind(1, request.query);
  BindFilters(*statement, request.filter);
  if (request.limit) statement->Bind(7, *request.limit);
  if (!highlight) statement->Bind(8, kMatchOpen).Bind(9, kMatchClose);
  while (statement->Step()) {
    SearchHit hit = HitOfRow(*statement);
    const std::string_view shown = statement->TextView(kTextColumn);
    if (highlight) {
      highlight->Reset();
      highlight->Bind(1, request.query).Bind(2, kMatchOpen).Bind(3, kMatchClose);
      highlight->Bind(4, statement->Integer(kIdColumn));
      if (highlight->Step()) {
        TakeMatches(highlight->TextView(0), hit);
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
  if (failed) return Failure(reason);
  return {};
}

// A query read and made ready for the indexes: each phrase of words becomes a full-text
// query, each phrase in a script written without spaces a substring, and each group of words
// alone (with its operators) one full-text query, which the word index answers whole.
struct Term {
  QueryNode::Kind kind = QueryNode::Kind::Phrase;
  bool words = false;     // words alone: `fullText` answers it
  std::string fullText;   // in the full-text query syntax, every phrase quoted
  std::string substring;  // a phrase in a script written without spaces, as typed
  std::vector<Term> children;
};

// `text` as a string of the full-text query syntax, where only a double quote means anything.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string NotValid(std::string_view query, const std::string& why) {
  return "the query '" + ReversibleText(query) + "' is not valid: " + why;
}

Expected<Term> Prepare(const QueryNode& node, std::string_view query, WordTokenizer& tokenizer) {
  Term term;
  term.kind = node.kind;
  if (node.kind == QueryNode::Kind::Phrase || node.kind == QueryNode::Kind::Near) {
    std::vector<std::string> phrases;
    for (const QueryPhrase& phrase : node.phrases) {
      const std::string shown = (phrase.quoted ? "the phrase \"" : "the term '") +
                                ReversibleText(phrase.text) + (phrase.quoted ? "\"" : "'") +
                                " at character " + std::to_string(phrase.column);
      const std::optional<std::vector<WordTokenizer::Word>> words = tokenizer.Split(phrase.text);
      if (!words || words->empty()) {
        return Failure(NotValid(query, shown + " holds no letter or digit, so nothing matches it; "
                                               "for a phrase, put it in double quotes with its "
                                               "neighbours"));
      }
      if (HasUnspacedScript(std::string_view(phrase.text))) {
        if (node.kind == QueryNode::Kind::Near) {
          return Failure(
              NotValid(query, "NEAR( counts words, and " + shown +
                                  " is in a script written without spaces, matched by substring; "
                                  "join it with AND instead"));
        }
        term.substring = phrase.text;
        return term;
      }
      phrases.push_back(Quoted(phrase.text) + (phrase.prefix ? "*" : ""));
    }
    term.words = true;
    if (node.kind == QueryNode::Kind::Phrase) {
      term.fullText = phrases.front();
    } else {
      term.fullText = "NEAR(";
      for (const std::string& phrase : phrases) term.fullText += phrase + " ";
      term.fullText += ", " + std::to_string(node.distance) + ")";
    }
    return term;
  }
  term.words = true;
  const bool negation = node.kind == QueryNode::Kind::Not;
  const char* joint = node.kind == QueryNode::Kind::And ? " AND " : " OR ";
  for (const QueryNode& child : node.children) {
    Expected<Term> prepared = Prepare(child, query, tokenizer);
    if (!prepared) return prepared.TakeFailure();
    term.words = term.words && prepared->words;
    // FTS5's NOT takes two operands and nests a chain of them: a NOT b NOT c is given to it
    // as a NOT (b OR c), as shallow as the query.
    if (term.fullText.empty()) {
      term.fullText = "(" + prepared->fullText;
    } else if (negation) {
      term.fullText += (term.children.size() == 1 ? " NOT (" : " OR ") + prepared->fullText;
    } else {
      term.fullText += joint + prepared->fullText;
    }
    term.children.push_back(std::move(*prepared));
  }
  term.fullText += negation ? "))" : ")";
  if (!term.words) term.fullText.clear();
  return term;
}

// The ids of the messages a query of words, a substring in a script written without spaces
// (of three characters or more: the trigram index narrows the messages down; shorter: every
// message is looked at) hold. The text itself decides: a substring matches as typed.
constexpr const char* kWordIds = "SELECT rowid FROM message_words WHERE message_words MATCH ?1";
constexpr const char* kTrigramSubstringIds =
    "SELECT m.id FROM message_trigrams AS f JOIN messages AS m ON m.id = f.rowid"
    " WHERE message_trigrams MATCH ?1 AND instr(m.text, ?2) > 0";
constexpr const char* kSubstringIds = "SELECT id FROM messages WHERE instr(text, ?2) > 0";

using Ids = std::vector<int64_t>;  // in ascending order, each once

Expected<Ids> IdsOf(SqliteConnection& connection, const Term& term) {
  if (term.words || !term.substring.empty()) {
    const bool trigrams = imfilter::host::DecodeUtf8(term.substring).size() >= kShortestTrigramTerm;
    Expected<SqliteStatement*> cached = connection.Cached(term.words ? kWordIds
                                                          : trigrams ? kTrigramSubstringIds
                                                                     : kSubstringIds);
    if (!cached) return cached.TakeFailure();
    SqliteStatement* query = *cached;
    if (term.words) {
      query->Bind(1, term.fullText);
    } else {
      if (trigrams) query->Bind(1, Quoted(term.substring));
      query->Bind(2, term.substring);
    }
    Ids ids;
    while (query->Step()) ids.push_back(query->Integer(0));
    if (query->failed()) {
      Failure failure(query->ErrorMessage());
      query->Reset();
      return failure;
    }
    query->Reset();
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }
  Ids ids;
  for (std::size_t i = 0; i < term.children.size(); ++i) {
    if (i > 0 && ids.empty() && term.kind != QueryNode::Kind::Or) break;
    Expected<Ids> next = IdsOf(connection, term.children[i]);
    if (!next) return next.TakeFailure();
    if (i == 0) {
      ids = std::move(*next);
      continue;
    }
    Ids joined;
    if (term.kind == QueryNode::Kind::And) {
      std::ranges::set_intersection(ids, *next, std::back_inserter(joined));
    } else if (term.kind == QueryNode::Kind::Or) {
      std::ranges::set_union(ids, *next, std::back_inserter(joined));
    } else {
      std::ranges::set_difference(ids, *next, std::back_inserter(joined));
    }
    ids = std::move(joined);
  }
  return ids;
}

// What marks the matches in a hit: the parts of the query that a hit can hold (not what
// comes after a NOT), as full-text queries and substrings.
struct Marks {
  std::vector<std::string> fullTexts;
  std::vector<std::string> substrings;
};

void CollectMarks(const Term& term, Marks& marks) {
  if (term.words) {
    marks.fullTexts.push_back(term.fullText);
  } else if (!term.substring.empty()) {
    marks.substrings.push_back(term.substring);
  } else {
    const std::size_t kept = term.kind == QueryNode::Kind::Not ? 1 : term.children.size();
    for (std::size_t i = 0; i < kept; ++i) CollectMarks(term.children[i], marks);
  }
}

// Sorted, with overlapping ranges made one.
void MergeMatches(SearchHit& hit) {
  std::ranges::sort(hit.matches);
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& match : hit.matches) {
    if (!merged.empty() && match.first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, match.second);
    } else {
      merged.push_back(match);
    }
  }
  hit.matches = std::move(merged);
}

// A query that holds text in a script written without spaces: each part asks the index that
// answers it for the ids of its messages, the operators join those sets, and then the
// filters, the order of time and the limit apply to the messages found. (Relevance has no
// meaning across two indexes: such hits come in time order.)
Status SearchMixed(SqliteConnection& connection, const Term& term, const SearchRequest& request,
                   std::vector<SearchHit>& hits) {
  Expected<Ids> ids = IdsOf(connection, term);
  if (!ids) return ids.TakeFailure();
  Expected<SqliteStatement*> rowCached = connection.Cached(kHitOfId);
  if (!rowCached) return rowCached.TakeFailure();
  Expected<SqliteStatement*> highlightCached = connection.Cached(kWordHighlight);
  if (!highlightCached) return highlightCached.TakeFailure();
  SqliteStatement* row = *rowCached;
  SqliteStatement* highlight = *highlightCached;
  std::vector<std::pair<SearchHit, int64_t>> found;
  for (const int64_t id : *ids) {
    row->Reset();
    row->Bind(1, id);
    BindFilters(*row, request.filter);
    if (!row->Step()) {
      if (row->failed()) break;
      continue;
    }
    SearchHit hit = HitOfRow(*row);
    hit.text = row->Text(kTextColumn);
    found.emplace_back(std::move(hit), id);
  }
  if (row->failed()) {
    Failure failure(row->ErrorMessage());
    row->Reset();
    return failure;
  }
  row->Reset();
  std::ranges::sort(found, EarlierHit, &std::pair<SearchHit, int64_t>::first);
  if (found.size() > MostHits(request)) found.resize(MostHits(request));
  Marks marks;
  CollectMarks(term, marks);
  for (auto& [hit, id] : found) {
    for (const std::string& fullText : marks.fullTexts) {
      highlight->Reset();
      highlight->Bind(1, fullText).Bind(2, kMatchOpen).Bind(3, kMatchClose).Bind(4, id);
      if (highlight->Step()) {
        SearchHit marked;
        TakeMatches(highlight->Text(0), marked);
        if (marked.text == hit.text) {
          hit.matches.insert(hit.matches.end(), marked.matches.begin(), marked.matches.end());
        }
      }
      if (highlight->failed()) {
        Failure failure(highlight->ErrorMessage());
        highlight->Reset();
        return failure;
      }
    }
    for (const std::string& substring : marks.substrings) FindSubstrings(substring, hit);
    MergeMatches(hit);
    hits.push_back(std::move(hit));
  }
  highlight->Reset();
  return {};
}

Expected<SearchAnswer> Search(SqliteConnection& connection, const SearchRequest& request) {
  SearchAnswer answer;
  if (const std::size_t nul = request.query.find('\0'); nul != std::string::npos) {
    answer.badQuery = NotValid(request.query, "it holds a NUL character at character " +
                                                  std::to_string(ColumnOf(request.query, nul)));
    return answer;
  }
  Expected<QueryNode> tree = ParseQuery(request.query);
  if (!tree) {
    answer.badQuery = tree.Error();
    return answer;
  }
  Expected<std::unique_ptr<WordTokenizer>> tokenizer = WordTokenizer::Make();
  if (!tokenizer) return tokenizer.TakeFailure();
  Expected<Term> term = Prepare(*tree, request.query, **tokenizer);
  if (!term) {
    answer.badQuery = term.Error();
    return answer;
  }
  Status searched;
  if (!term->words) {
    searched = SearchMixed(connection, *term, request, answer.hits);
  } else {
    SearchRequest words = request;
    words.query = term->fullText;
    searched = SearchWords(connection, words, answer.hits);
  }
  if (!searched) return searched.TakeFailure();
  return answer;
}

// Every message with the tag of `request` that passes its filters, in time order; none in a
// case without tags (of a version before them).
Expected<SearchAnswer> TaggedMessages(SqliteConnection& connection, const SearchRequest& request) {
  SearchAnswer answer;
  Expected<SqliteStatement*> cached =
      connection.Cached(request.limit ? kTaggedHitsLimited : kTaggedHits);
  if (!cached) {
    if (cached.Error().starts_with(kNoSuchTable)) return answer;
    return cached.TakeFailure();
  }
  SqliteStatement* statement = *cached;
  statement->Bind(1, request.tag);
  BindFilters(*statement, request.filter);
  if (request.limit) statement->Bind(7, *request.limit);
  while (statement->Step()) {
    SearchHit hit = HitOfRow(*statement);
    hit.text = statement->Text(kTextColumn);
    answer.hits.push_back(std::move(hit));
  }
  Status read;
  if (statement->failed()) read = Failure(statement->ErrorMessage());
  statement->Reset();
  if (!read) return read.TakeFailure();
  return answer;
}

// The hits of the query of `request` among the messages with its tag.
Expected<SearchAnswer> SearchTagged(SqliteConnection& connection, const SearchRequest& request) {
  std::vector<int64_t> tagged;
  {
    Expected<SqliteStatement*> cached = connection.Cached(kTaggedIds);
    if (!cached) {
      if (cached.Error().starts_with(kNoSuchTable)) return SearchAnswer{};
      return cached.TakeFailure();
    }
    SqliteStatement* statement = *cached;
    statement->Bind(1, request.tag);
    while (statement->Step()) tagged.push_back(statement->Integer(0));
    Status read;
    if (statement->failed()) read = Failure(statement->ErrorMessage());
    statement->Reset();
    if (!read) return read.TakeFailure();
  }
  std::ranges::sort(tagged);
  SearchRequest every = request;
  every.limit.reset();
  Expected<SearchAnswer> answer = Search(connection, every);
  if (!answer || !answer->badQuery.empty()) return answer;
  std::erase_if(answer->hits,
                [&](const SearchHit& hit) { return !std::ranges::binary_search(tagged, hit.id); });
  if (answer->hits.size() > MostHits(request)) answer->hits.resize(MostHits(request));
  return answer;
}

}  // namespace

Expected<SearchAnswer> RunSearch(SqliteConnection& connection, const SearchRequest& request) {
  const bool noQuery = request.query.find_first_not_of(" \t") == std::string::npos;
  if (noQuery && request.tag.empty()) {
    return SearchAnswer{{}, "the query is empty: give a word, a \"phrase\" or a prefix*"};
  }
  // One read transaction for the whole search: every statement reads the same state of the
  // case, and SQLite takes its locks and checks the file once, not for every row it reads.
  if (Status begun = connection.Execute("BEGIN"); !begun) return begun.TakeFailure();
  Expected<SearchAnswer> answer = request.tag.empty() ? Search(connection, request)
                                  : noQuery           ? TaggedMessages(connection, request)
                                                      : SearchTagged(connection, request);
  // The transaction ends however the search went; a search that failed is named by its own
  // failure, one that went well by the failure to end it.
  const Status ended = connection.Execute("COMMIT");
  if (answer && !ended) return Failure(ended.Error());
  return answer;
}

}  // namespace imarchive
