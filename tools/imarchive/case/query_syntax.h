// SPDX-License-Identifier: Apache-2.0
// The search query language, read into a tree before any index is asked: terms, "phrases"
// (a doubled quote inside stands for one), prefix*, AND, OR, NOT, NEAR(a b, N) and
// parentheses. NOT binds tightest, then AND (also between two terms side by side), then OR:
// `a NOT b c OR d` is `((a NOT b) AND c) OR d`.
//
// A term is the text up to the next space, parenthesis or double quote; what it holds
// besides letters and digits (a comma, a dot, an at sign) is the index's affair, which reads
// it as the phrase of its words. Only the operators are written in capitals; `and`, `or`,
// `not` and a `near` without its parenthesis are words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace imarchive {

// A term or a quoted phrase as typed, without its quotes (a doubled quote made one) and
// without the star of a prefix.
struct QueryPhrase {
  std::string text;
  bool prefix = false;
  bool quoted = false;
  std::size_t column = 1;  // where it begins in the query, in characters from 1
};

struct QueryNode {
  enum class Kind { Phrase, Near, And, Or, Not };
  Kind kind = Kind::Phrase;
  std::vector<QueryPhrase> phrases;  // one for a phrase; the phrases of a NEAR group
  int distance = 10;                 // NEAR's most words between its phrases
  // AND, OR: two or more; NOT: what is kept, then each part it is kept without.
  std::vector<QueryNode> children;
};

// The most parentheses within each other a query may have.
inline constexpr std::size_t kDeepestQueryNesting = 64;

// The tree of `query`, or the sentence (beginning "the query '...' is not valid") that says
// where and why it is malformed.
Expected<QueryNode> ParseQuery(std::string_view query);

// The place in `query` of the byte at `offset`, in characters from 1.
std::size_t ColumnOf(std::string_view query, std::size_t offset);

}  // namespace imarchive
