// SPDX-License-Identifier: Apache-2.0
// A search of the case index: the query in the full-text query language (words, "phrases",
// prefix*, AND, OR, NOT, NEAR(...), parentheses), the filters, the order and a limit. The
// query reaches SQLite only as a bound parameter.
//
// Words are matched by the message_words table, which folds case and diacritics. A query in a
// script written without spaces (Japanese, Chinese, Korean, Thai) is matched by substring in
// message_trigrams instead; a term shorter than three characters there is looked for
// directly in the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case/sqlite_handle.h"
#include "reading/entry_filter.h"

namespace imarchive {

struct SearchRequest {
  std::string query;
  EntryFilter filter;
  std::optional<int64_t> limit;
  bool byRank = false;  // by relevance instead of time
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
  std::string sha256;
};

enum class SearchStatus { Done, BadQuery, Failed };

// The hits of `request`; on BadQuery `error` is one sentence for the user.
SearchStatus RunSearch(SqliteConnection& connection, const SearchRequest& request,
                       std::vector<SearchHit>& hits, std::string& error);

}  // namespace imarchive
