// SPDX-License-Identifier: Apache-2.0
#include "case/query_syntax.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "base/path_text.h"

namespace imarchive {
namespace {

// The longest distance NEAR takes: more words than any message holds.
constexpr int kFarthestNear = 1000000;
// In UTF-8 the bytes after the first of a character have the top bits 10: 0xA9 & 0xC0 is 0x80, so
// 0xA9 begins no character.
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuation = 0x80;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A comma is not here, since only NEAR(...) gives it a meaning. A quote ends a bare term without a
// space, so `ab"cd"` is two terms.
bool EndsBareTerm(char c) { return IsSpace(c) || c == '(' || c == ')' || c == '"'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Token {
  enum class Kind { Term, And, Or, Not, Near, Open, Close, Comma, End };
  Kind kind = Kind::End;
  QueryPhrase phrase;      // a term's
  std::size_t offset = 0;  // its first byte in the query
};

// A recursive descent parser with one token of lookahead: `current_` is the token not yet used. Or
// calls And, And calls Not, Not calls Operand, so NOT binds tightest and OR loosest: `a OR b NOT
// c` is a, or b without c. A method that fails records the sentence through Fail and returns
// nothing, and its callers return at once.
class Parser {
 public:
  explicit Parser(std::string_view query) : query_(query) {}

  Expected<QueryNode> Parse() {
    Next();
    std::optional<QueryNode> tree = Or(0);
    // Or stops at the first token it cannot use, so a tree may be there with text left over, as in
    // `a) b`; that is an error too.
    if (tree && current_.kind != Token::Kind::End) {
      Fail(current_.kind == Token::Kind::Close
               ? "the ')' at character " + Here() + " closes no '('"
               : "unexpected " + Shown(current_) + " at character " + Here());
    }
    if (!tree && failure_.empty()) Fail("it could not be read");  // cannot happen
    if (!failure_.empty()) {
      return Failure("the query '" + ReversibleText(query_) + "' is not valid: " + failure_);
    }
    return std::move(*tree);
  }

 private:
  std::string Here() const { return std::to_string(ColumnOf(query_, current_.offset)); }

  static std::string Shown(const Token& token) {
    switch (token.kind) {
      case Token::Kind::And:
        return "AND";
      case Token::Kind::Or:
        return "OR";
      case Token::Kind::Not:
        return "NOT";
      case Token::Kind::Near:
        return "NEAR(";
      case Token::Kind::Open:
        return "'('";
      case Token::Kind::Close:
        return "')'";
      case Token::Kind::Comma:
        return "','";
      case Token::Kind::Term:
        return "'" + ReversibleText(token.phrase.text) + "'";
      case Token::Kind::End:
        break;
    }
    return "the end";
  }

  // The first failure is kept, as it is the nearest to the cause; later calls change nothing.
  void Fail(std::string sentence) {
    if (failure_.empty()) failure_ = std::move(sentence);
  }

  // Whether a comma at `at`, within NEAR(...), is the one before its distance: only digits
  // and spaces follow it up to the closing parenthesis.
  bool IsDistanceComma(std::size_t at) const {
    std::size_t next = at + 1;
    while (next < query_.size() && IsSpace(query_[next])) ++next;
    const std::size_t digits = next;
    while (next < query_.size() && IsDigit(query_[next])) ++next;
    // A distance needs a digit: in `NEAR(a b,)` the comma stays in the term `b,`.
    if (next == digits) return false;
    while (next < query_.size() && IsSpace(query_[next])) ++next;
    return next < query_.size() && query_[next] == ')';
  }

  // Whether a comma at `at`, within NEAR(...), begins the distance: one with a space (or the
  // end) after it, or one before a distance (`NEAR(a b,5)`). A comma within a term
  // (`NEAR(9,500 wire)`) is the term's.
  bool IsNearComma(std::size_t at) const {
    return at + 1 == query_.size() || IsSpace(query_[at + 1]) || IsDistanceComma(at);
  }

  // Reads the token at `at_` into `current_`. What a comma means depends on `inNear_`, so the flag
  // must be right before the call that reads the token, not after it.
  void Next() {
    while (at_ < query_.size() && IsSpace(query_[at_])) ++at_;
    // A fresh token is of kind End, which is what stays when the query has run out, however often
    // this is called.
    current_ = Token{};
    current_.offset = at_;
    if (at_ == query_.size()) return;
    const char c = query_[at_];
    if (c == '(' || c == ')') {
      current_.kind = c == '(' ? Token::Kind::Open : Token::Kind::Close;
      ++at_;
      return;
    }
    if (inNear_ && c == ',' && IsNearComma(at_)) {
      current_.kind = Token::Kind::Comma;
      ++at_;
      return;
    }
    current_.kind = Token::Kind::Term;
    QueryPhrase& phrase = current_.phrase;
    phrase.column = ColumnOf(query_, at_);
    if (c == '"') {
      phrase.quoted = true;
      // Operators, parentheses and commas mean nothing between quotes, and the return below skips
      // the test for operators, so `"AND"` is a term. A doubled quote stands for one: `"a""b"`
      // gives the text a"b.
      for (++at_;; ++at_) {
        if (at_ == query_.size()) {
          Fail("the double quote at character " + std::to_string(phrase.column) +
               " is never closed");
          return;
        }
        if (query_[at_] == '"') {
          if (at_ + 1 < query_.size() && query_[at_ + 1] == '"') {
            phrase.text += '"';
            ++at_;
            continue;
          }
          ++at_;
          break;
        }
        phrase.text += query_[at_];
      }
      // A star makes a prefix only directly after the closing quote; one between the quotes is
      // text.
      if (at_ < query_.size() && query_[at_] == '*') {
        phrase.prefix = true;
        ++at_;
      }
      return;
    }
    // The character at `at_` has passed every test above, so the loop takes at least one byte and
    // each term moves the parser on.
    const std::size_t begin = at_;
    while (at_ < query_.size() && !EndsBareTerm(query_[at_]) &&
           !(inNear_ && query_[at_] == ',' && IsNearComma(at_))) {
      ++at_;
    }
    phrase.text = query_.substr(begin, at_ - begin);
    // Operators are recognised in capitals only: `and` is a term.
    if (phrase.text == "AND") {
      current_.kind = Token::Kind::And;
    } else if (phrase.text == "OR") {
      current_.kind = Token::Kind::Or;
    } else if (phrase.text == "NOT") {
      current_.kind = Token::Kind::Not;
    } else if (phrase.text == "NEAR") {
      // NEAR is an operator only when a parenthesis follows, after spaces or none; otherwise it is
      // a term. The parenthesis is taken here, so no Open token comes for it.
      std::size_t next = at_;
      while (next < query_.size() && IsSpace(query_[next])) ++next;
      if (next < query_.size() && query_[next] == '(') {
        current_.kind = Token::Kind::Near;
        at_ = next + 1;
      }
    }
    // `wire*` becomes the prefix `wire`. Operators are left out by the test of the kind, while
    // `AND*` did not match above and is a prefix term.
    if (current_.kind == Token::Kind::Term && phrase.text.ends_with('*')) {
      phrase.text.pop_back();
      phrase.prefix = true;
    }
  }

  // NOT is left out because it needs an operand on its left; And uses this to see two operands
  // side by side.
  bool StartsOperand() const {
    return current_.kind == Token::Kind::Term || current_.kind == Token::Kind::Open ||
           current_.kind == Token::Kind::Near;
  }

  // What stands where a term, a phrase or a group is missing, after `after` (an operator's
  // name; empty at the start of a group).
  void Missing(const std::string& after, std::size_t afterOffset) {
    if (!after.empty()) {
      Fail(after + " at character " + std::to_string(ColumnOf(query_, afterOffset)) +
           " has no term or phrase after it");
    } else if (current_.kind == Token::Kind::End) {
      Fail("a term or phrase is missing at its end");
    } else if (current_.kind == Token::Kind::Close) {
      Fail("the ')' at character " + Here() + " closes nothing, or a group with nothing in it");
    } else {
      Fail(Shown(current_) + " at character " + Here() + " has no term or phrase before it");
    }
  }

  static QueryNode Joined(QueryNode::Kind kind, QueryNode left, QueryNode right) {
    // A chain of one operator is one node: `a NOT b NOT c` keeps a without b and without c,
    // and no chain nests the tree deeper than its parentheses do.
    if (left.kind == kind) {
      // Only the left side is merged. `a OR b OR c` becomes one node of three children, but `a NOT
      // (b NOT c)` keeps its inner node, since merging it would also exclude c.
      left.children.push_back(std::move(right));
      return left;
    }
    QueryNode node;
    node.kind = kind;
    node.children.push_back(std::move(left));
    node.children.push_back(std::move(right));
    return node;
  }

  // `depth` is the number of parentheses open around this part; only Operand raises it. The first
  // operand has no operator before it, hence the empty name.
  std::optional<QueryNode> Or(std::size_t depth) {
    std::optional<QueryNode> left = And(depth, {}, 0);
    while (left && current_.kind == Token::Kind::Or) {
      const std::size_t offset = current_.offset;
      Next();
      std::optional<QueryNode> right = And(depth, "OR", offset);
      if (!right) return std::nullopt;
      left = Joined(QueryNode::Kind::Or, std::move(*left), std::move(*right));
    }
    return left;
  }

  std::optional<QueryNode> And(std::size_t depth, const std::string& after,
                               std::size_t afterOffset) {
    std::optional<QueryNode> left = Not(depth, after, afterOffset);
    // Two operands side by side are joined as with AND, so `a b` and `a AND b` give the same tree.
    while (left && (current_.kind == Token::Kind::And || StartsOperand())) {
      // The name stays empty when no AND was written; Operand then has a token that starts an
      // operand, so Missing is not reached with it.
      std::string name;
      std::size_t offset = current_.offset;
      if (current_.kind == Token::Kind::And) {
        name = "AND";
        Next();
      }
      std::optional<QueryNode> right = Not(depth, name, offset);
      if (!right) return std::nullopt;
      left = Joined(QueryNode::Kind::And, std::move(*left), std::move(*right));
    }
    return left;
  }

  // NOT stands between two operands: `a NOT b` is a without b. A query that begins with NOT fails
  // in Operand, with the sentence that nothing stands before it.
  std::optional<QueryNode> Not(std::size_t depth, const std::string& after,
                               std::size_t afterOffset) {
    std::optional<QueryNode> left = Operand(depth, after, afterOffset);
    while (left && current_.kind == Token::Kind::Not) {
      const std::size_t offset = current_.offset;
      Next();
      std::optional<QueryNode> right = Operand(depth, "NOT", offset);
      if (!right) return std::nullopt;
      left = Joined(QueryNode::Kind::Not, std::move(*left), std::move(*right));
    }
    return left;
  }

  std::optional<QueryNode> Operand(std::size_t depth, const std::string& after,
                                   std::size_t afterOffset) {
    // A token whose reading failed, such as a phrase with no closing quote, still has the kind
    // Term; this keeps it out of the tree.
    if (!failure_.empty()) return std::nullopt;
    if (current_.kind == Token::Kind::Term) {
      QueryNode node;
      // The phrase is moved out first because Next overwrites `current_`.
      node.phrases.push_back(std::move(current_.phrase));
      Next();
      return failure_.empty() ? std::optional<QueryNode>(std::move(node)) : std::nullopt;
    }
    if (current_.kind == Token::Kind::Near) return Near();
    if (current_.kind != Token::Kind::Open) {
      Missing(after, afterOffset);
      return std::nullopt;
    }
    const std::string opened = Here();
    // Each parenthesis adds a round of Or, And, Not and Operand to the stack, so the limit keeps a
    // long row of '(' from exhausting it. The outermost one comes with depth 0.
    if (depth + 1 > kDeepestQueryNesting) {
      Fail("the '(' at character " + opened + " is within more than " +
           std::to_string(kDeepestQueryNesting) + " others");
      return std::nullopt;
    }
    Next();
    std::optional<QueryNode> inside = Or(depth + 1);
    if (!inside) return std::nullopt;
    if (current_.kind != Token::Kind::Close) {
      Fail(current_.kind == Token::Kind::End
               ? "the '(' at character " + opened + " is never closed"
               : "unexpected " + Shown(current_) + " at character " + Here());
      return std::nullopt;
    }
    Next();
    return inside;
  }

  std::optional<QueryNode> Near() {
    // Taken before Next moves `current_` on, so that the messages name the place of the NEAR
    // itself.
    const std::string opened = Here();
    const std::string form = "NEAR( at character " + opened +
                             " takes terms or phrases, then a comma and a whole number if "
                             "you like, then ')'";
    // Set before the first token inside is read: in `NEAR(a, 5)` the term must end before the
    // comma, or it would be `a,`.
    inNear_ = true;
    Next();
    QueryNode node;
    node.kind = QueryNode::Kind::Near;
    // Only terms and phrases are taken. An operator or a group ends the loop and, being no ')', is
    // refused below with the form NEAR takes; so one NEAR never holds another, and a plain flag is
    // enough.
    while (current_.kind == Token::Kind::Term && failure_.empty()) {
      node.phrases.push_back(std::move(current_.phrase));
      Next();
    }
    if (failure_.empty() && current_.kind == Token::Kind::Comma) {
      Next();
      // A reference into `current_`: the number must be checked and stored before the Next below
      // replaces it.
      const QueryPhrase& number = current_.phrase;
      const std::string& digits = number.text;
      int distance = 0;
      const auto [end, status] =
          std::from_chars(digits.data(), digits.data() + digits.size(), distance);
      // std::from_chars takes a minus sign, which this test refuses. A number too large for an int
      // is caught by `status`.
      const bool allDigits = !digits.empty() && std::ranges::all_of(digits, IsDigit);
      if (current_.kind != Token::Kind::Term || number.quoted || number.prefix || !allDigits ||
          status != std::errc() || end != digits.data() + digits.size() ||
          distance > kFarthestNear) {
        Fail("the distance in NEAR( at character " + opened + " is a whole number up to " +
             std::to_string(kFarthestNear));
      }
      node.distance = distance;
      Next();
    }
    // Cleared before the Next that steps past the ')', so that a comma after the group is ordinary
    // text again.
    inNear_ = false;
    if (failure_.empty() && (node.phrases.empty() || current_.kind != Token::Kind::Close)) {
      Fail(current_.kind == Token::Kind::End && !node.phrases.empty()
               ? "the NEAR( at character " + opened + " is never closed"
               : form);
    }
    if (!failure_.empty()) return std::nullopt;
    Next();
    return node;
  }

  std::string_view query_;
  std::size_t at_ = 0;
  bool inNear_ = false;
  Token current_;
  std::string failure_;
};

}  // namespace

// Counts characters from 1, not bytes: in `é b` the b is at byte offset 3, and its column is 3,
// because the second byte of é is not counted. An offset past the end gives the column just after
// the last character.
std::size_t ColumnOf(std::string_view query, std::size_t offset) {
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < query.size(); ++i) {
    if ((static_cast<unsigned char>(query[i]) & kContinuationMask) != kContinuation) ++column;
  }
  return column;
}

Expected<QueryNode> ParseQuery(std::string_view query) { return Parser(query).Parse(); }

}  // namespace imarchive
