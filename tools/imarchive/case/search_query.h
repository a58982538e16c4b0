// SPDX-License-Identifier: Apache-2.0
// A search of the case index: the query (terms, "phrases", prefix*, AND, OR, NOT, NEAR(...),
// parentheses: see query_syntax.h), the filters, the order and a limit. The query reaches
// SQLite only as bound parameters, each phrase quoted.
//
// Words are matched by the message_words table, which folds case and diacritics; a term with
// punctuation inside is the phrase of the words the table's tokenizer finds in it. A term or
// phrase that holds a character of a script written without spaces (Japanese, Chinese,
// Korean, Thai) is matched as typed, by substring: message_trigrams narrows the messages down
// for one of three characters or more, and the text decides. A query of words alone goes to
// message_words whole; in one that mixes both, each part asks its index for the ids of its
// messages and the operators join those sets, before the filters, the order and the limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "case/sqlite_handle.h"
#include "reading/entry_filter.h"

namespace imarchive {

struct SearchRequest {
  std::string query;  // may be empty with a tag: every message of the tag
  EntryFilter filter;
  std::optional<int64_t> limit;
  bool byRank = false;  // by relevance instead of time
  std::string tag;      // only the messages with this tag (search --tag); empty: any
};

struct SearchHit {
  int64_t time = 0;
  std::string kind;
  std::string direction;
  std::string sender;
  std::string partner;
  std::string folder;
  std::string localUser;
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> matches;  // [begin, end) bytes of `text`
  std::string profile;
  std::string path;
  int64_t version = 1;
  int64_t offset = 0;
  // The record's offset in the disk image its archive was read out of, where the archive's
  // content lies contiguous there (PlaceInImages); nothing otherwise.
  std::optional<uint64_t> imageOffset;
  std::string sha256;
  bool recovered = false;  // read behind a damaged record (CaseDatabase::Recovered)
  bool damaged = false;    // read from a damaged record (CaseDatabase::Damaged)
  int64_t id = 0;          // the message's in the case
  // Shown around a hit, from its conversation (search -C), not a hit itself.
  bool context = false;
  // Whose the hit's archive is (the custodian, or the profile), and whose profiles hold copies
  // of it (the same bytes): filled in only where the case holds several profiles.
  std::vector<std::string> holders;
};

// What a search of a case that could be read gives: its hits, or, for a query that is no
// query (empty, or one SQLite's full-text parser cannot read), one sentence for the user.
struct SearchAnswer {
  std::vector<SearchHit> hits;
  std::string badQuery;  // empty for a query that was run
};

// The answer to `request`; a failure when the case cannot be searched.
Expected<SearchAnswer> RunSearch(SqliteConnection& connection, const SearchRequest& request);

}  // namespace imarchive
