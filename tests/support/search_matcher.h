// SPDX-License-Identifier: Apache-2.0
// Whether a message's text matches an `imarchive search` query, decided by brute force from the
// query language as the README documents it, with nothing of the tool's own code: the
// differential tests and the search fuzzer compare the tool's hits with it.
//
//   - A term is the text up to the next space, parenthesis or double quote; a "phrase" is
//     quoted (a doubled quote stands for one). A star right after either makes a prefix.
//   - A term or phrase in words is the phrase of its words: runs of letters and digits, with
//     case and diacritics folded. Everything else (punctuation, marks such as Thai vowel
//     signs) separates words.
//   - A term or phrase that holds a character of Chinese, Japanese, Korean or Thai is found
//     as typed, as a substring of the text.
//   - NOT binds tightest, then AND (or two terms side by side), then OR; NEAR(a b, N): the
//     phrases with at most N words between the end of each and the start of the last.
//
// The matcher knows the characters of ASCII, Latin-1, some of Latin Extended-A, basic
// Cyrillic, CJK ideographs, kana, Hangul syllables and Thai. A query or text with any other
// character is beyond it: it says so rather than guess.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace imfilter::fixtures {

class SearchMatcher {
 public:
  enum class Reading {
    Valid,      // the query means something: Matches() tells
    Malformed,  // the tool must refuse it
    Unknown,    // it holds a character the matcher does not know
  };

  explicit SearchMatcher(std::string_view query);
  ~SearchMatcher();
  SearchMatcher(const SearchMatcher&) = delete;
  SearchMatcher& operator=(const SearchMatcher&) = delete;

  Reading reading() const { return reading_; }
  // For a Valid query: whether `text` matches it. False as well for a text with a character
  // the matcher does not know (see Knows()).
  bool Matches(std::string_view text) const;
  // Whether every character of `text` is one the matcher knows.
  static bool Knows(std::string_view text);

  struct Node;

 private:
  Reading reading_ = Reading::Malformed;
  std::unique_ptr<Node> root_;
};

}  // namespace imfilter::fixtures
