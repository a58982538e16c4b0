// SPDX-License-Identifier: Apache-2.0
#include "search_matcher.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace imfilter::fixtures {
namespace {

constexpr std::size_t kDeepest = 64;
constexpr long kFarthest = 1000000;
constexpr int kDefaultDistance = 10;

bool In(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// UTF-8 into code points; nothing on a malformed sequence (a cut one, an overlong form, a
// surrogate, a value past U+10FFFF), which the matcher does not judge.
std::optional<std::u32string> Decode(std::string_view text) {
  std::u32string out;
  // The index moves by whole sequences at the foot of the loop, so it is on a lead byte at the
  // start of each pass. A stray continuation byte there fits none of the four lead patterns and
  // ends the decoding.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int more = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      more = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F;
      more = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07;
      more = 3;
    } else {
      return std::nullopt;
    }
    for (int k = 1; k <= more; ++k) {
      if (i + k >= text.size()) return std::nullopt;
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: C3 A9 starts as 3, and (3 << 6) | 0x29 gives 0xE9.
      c = (c << 6) | (next & 0x3F);
    }
    // Indexed by the number of continuation bytes, this is the least value that needs that length.
    // C0 80 decodes to 0, below 0x80, and is refused as overlong.
    constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[more] || In(c, 0xD800, 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    out.push_back(c);
    i += more + 1;
  }
  return out;
}

// Chinese, Japanese, Korean and Thai, with their punctuation: text in them is found by
// substring.
bool IsUnspaced(char32_t c) {
  return In(c, 0x0E00, 0x0E7F) || In(c, 0x3000, 0x30FF) || In(c, 0x4E00, 0x9FFF) ||
         In(c, 0xAC00, 0xD7A3);
}

// The letters of Latin Extended-A the matcher knows, each upper case then lower, with the
// letter each folds to.
struct Folding {
  char32_t upper;
  char32_t lower;
  char32_t folded;
};
// Most entries lose their mark, but U+0142 and U+0153 fold to themselves: they are kept as letters
// of their own, distinct from plain l and from the pair oe.
constexpr Folding kExtendedA[] = {
    {0x0100, 0x0101, U'a'}, {0x0104, 0x0105, U'a'},   {0x0106, 0x0107, U'c'},
    {0x010C, 0x010D, U'c'}, {0x0118, 0x0119, U'e'},   {0x011A, 0x011B, U'e'},
    {0x011E, 0x011F, U'g'}, {0x0141, 0x0142, 0x0142}, {0x0143, 0x0144, U'n'},
    {0x0147, 0x0148, U'n'}, {0x0150, 0x0151, U'o'},   {0x0152, 0x0153, 0x0153},
    {0x0158, 0x0159, U'r'}, {0x015A, 0x015B, U's'},   {0x015E, 0x015F, U's'},
    {0x0160, 0x0161, U's'}, {0x016E, 0x016F, U'u'},   {0x0170, 0x0171, U'u'},
    {0x0179, 0x017A, U'z'}, {0x017B, 0x017C, U'z'},   {0x017D, 0x017E, U'z'},
};

// Latin-1's letters from U+00C0, lower case, with diacritics taken off ('*': not a letter).
constexpr char32_t kLatin1[] = U"aaaaaaæceeeeiiiiðnooooo*øuuuuyþßaaaaaaæceeeeiiiiðnooooo*øuuuuyþy";

// Unknown is kept apart from Separator so that the matcher can decline to answer instead of
// guessing where a word ends.
enum class Class { Separator, Letter, Unknown };

// Characters outside the ranges tested here come out Unknown. That includes U+0080 to U+00BF, so a
// no-break space or a section sign is enough to make a text one the matcher does not judge.
Class ClassOf(char32_t c) {
  if (c < 0x80) {
    return In(c, U'a', U'z') || In(c, U'A', U'Z') || In(c, U'0', U'9') ? Class::Letter
                                                                       : Class::Separator;
  }
  // The table has one entry for each code from U+00C0 to U+00FF, so its length and order must
  // hold. U+00D7 and U+00F7, the multiplication and division signs, land on '*' at indexes 23 and
  // 55.
  if (In(c, 0xC0, 0xFF)) return kLatin1[c - 0xC0] == U'*' ? Class::Separator : Class::Letter;
  for (const Folding& f : kExtendedA) {
    if (c == f.upper || c == f.lower) return Class::Letter;
  }
  if (In(c, 0x0410, 0x044F) || c == 0x0401 || c == 0x0451) return Class::Letter;
  if (In(c, 0x4E00, 0x9FFF) || In(c, 0xAC00, 0xD7A3)) return Class::Letter;
  if (In(c, 0x3041, 0x3096) || In(c, 0x309D, 0x309F) || In(c, 0x30A1, 0x30FA) ||
      In(c, 0x30FC, 0x30FF)) {
    return Class::Letter;
  }
  if (In(c, 0x3000, 0x3003)) return Class::Separator;  // ideographic space, 、 。 〃
  // Thai: consonants and vowels are letters, the signs written above and below are marks.
  if (c == 0x0E31 || In(c, 0x0E34, 0x0E3A) || In(c, 0x0E47, 0x0E4E)) return Class::Separator;
  if (In(c, 0x0E01, 0x0E30) || In(c, 0x0E32, 0x0E33) || In(c, 0x0E40, 0x0E46) ||
      In(c, 0x0E50, 0x0E59)) {
    return Class::Letter;
  }
  if (c == 0x0E3F || c == 0x0E4F || c == 0x0E5A || c == 0x0E5B) return Class::Separator;
  return Class::Unknown;
}

// Meant for characters that ClassOf calls letters; for the two signs in the Latin-1 table it would
// return '*'. Query and text both pass through here by way of WordsOf, so a change to a folding
// applies to both sides of a comparison.
char32_t Fold(char32_t c) {
  if (In(c, U'A', U'Z')) return c + (U'a' - U'A');
  if (In(c, 0xC0, 0xFF)) return kLatin1[c - 0xC0];
  for (const Folding& f : kExtendedA) {
    if (c == f.upper || c == f.lower) return f.folded;
  }
  // Cyrillic: case only (diacritics are taken off Latin letters alone).
  if (c == 0x0401) return 0x0451;
  // The lower-case row lies 0x20 above: U+0419 becomes U+0439. U+0401 lies outside this range,
  // which is why it has its own line above.
  if (In(c, 0x0410, 0x042F)) return c + 0x20;
  return c;
}

// "Don't stop" gives don, t, stop. An Unknown character would also split a word here, but PhraseOf
// and Matches turn such text away before calling this.
std::vector<std::u32string> WordsOf(const std::u32string& text) {
  std::vector<std::u32string> words;
  bool inWord = false;
  for (char32_t c : text) {
    if (ClassOf(c) != Class::Letter) {
      inWord = false;
      continue;
    }
    if (!inWord) words.emplace_back();
    words.back() += Fold(c);
    inWord = true;
  }
  return words;
}

// For a substring phrase the words serve just to show that it holds a letter; the search then uses
// text byte for byte, with no folding, and ignores prefix.
struct Phrase {
  bool substring = false;
  std::string text;                   // a substring's, as typed
  std::vector<std::u32string> words;  // folded
  bool prefix = false;
};

}  // namespace

// A Phrase node has one phrase and a Near node one or more; And, Or and Not have exactly two
// parts, in query order. The distance is read for Near alone.
struct SearchMatcher::Node {
  enum class Kind { Phrase, Near, And, Or, Not } kind = Kind::Phrase;
  std::vector<Phrase> phrases;
  long distance = kDefaultDistance;
  std::vector<std::unique_ptr<Node>> parts;
};

namespace {

using Node = SearchMatcher::Node;

// The query cut into its pieces first, then read by precedence.
struct Piece {
  enum class Kind { Term, And, Or, Not, NearOpen, Open, Close, Distance } kind;
  std::string text;
  bool prefix = false;
  bool quoted = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The distance of a NEAR group: a comma, digits, and the closing parenthesis, spaces around
// them allowed. Its length from the comma, or 0.
std::size_t DistanceAt(std::string_view q, std::size_t comma, std::string& digits) {
  // In NEAR(a b, 5) the comma is at index 8 and the parenthesis at 11, so the result is 3 and
  // digits is "5". The parenthesis is left for Cut, which needs to see it to close the group.
  std::size_t i = comma + 1;
  while (i < q.size() && IsBlank(q[i])) ++i;
  const std::size_t first = i;
  while (i < q.size() && q[i] >= '0' && q[i] <= '9') ++i;
  digits = std::string(q.substr(first, i - first));
  while (i < q.size() && IsBlank(q[i])) ++i;
  if (digits.empty() || i >= q.size() || q[i] != ')') return 0;
  return i - comma;  // up to, not including, the parenthesis
}

// Whether the comma at `i`, in a NEAR group, is the one before its distance: a space or the
// end after it, or a distance and the parenthesis.
bool SeparatesDistance(std::string_view q, std::size_t i) {
  // In NEAR(a,b) the comma is followed by neither a blank nor a distance, so it stays inside the
  // term "a,b", which WordsOf later splits into two words.
  std::string digits;
  return i + 1 == q.size() || IsBlank(q[i + 1]) || DistanceAt(q, i, digits) != 0;
}

// Returns nothing for a query that cannot be cut, such as one with an open quotation. Misplaced
// operators and unbalanced parentheses pass through and are refused by Reader.
std::optional<std::vector<Piece>> Cut(std::string_view q) {
  std::vector<Piece> pieces;
  bool inNear = false;
  for (std::size_t i = 0; i < q.size();) {
    const char c = q[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '(') {
      pieces.push_back({Piece::Kind::Open, {}});
      ++i;
    } else if (c == ')') {
      pieces.push_back({Piece::Kind::Close, {}});
      inNear = false;
      ++i;
    } else if (c == '"') {
      Piece piece{Piece::Kind::Term, {}};
      piece.quoted = true;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= q.size()) return std::nullopt;
        if (q[j] == '"') {
          // A doubled quotation mark inside a quoted term stands for one: "a""b" has the text a"b.
          // The extra step of j skips the second mark, which would otherwise end the term.
          if (j + 1 < q.size() && q[j + 1] == '"') {
            piece.text += '"';
            ++j;
            continue;
          }
          break;
        }
        piece.text += q[j];
      }
      i = j + 1;
      // The asterisk counts as a prefix mark when it touches the closing quotation mark. After a
      // space it becomes a term of its own, and that term is refused for having no words.
      if (i < q.size() && q[i] == '*') {
        piece.prefix = true;
        ++i;
      }
      pieces.push_back(piece);
    } else {
      std::string digits;
      if (inNear && c == ',' && SeparatesDistance(q, i)) {
        // A distance that is not digits and the parenthesis: malformed.
        if (DistanceAt(q, i, digits) == 0) return std::nullopt;
        i += DistanceAt(q, i, digits);
        pieces.push_back({Piece::Kind::Distance, digits});
        continue;
      }
      std::size_t j = i;
      // The character at i has already been ruled out as a blank, parenthesis, quotation mark or
      // separating comma, so this loop takes at least one character and the outer loop always
      // moves on.
      while (j < q.size() && !IsBlank(q[j]) && q[j] != '(' && q[j] != ')' && q[j] != '"' &&
             !(inNear && q[j] == ',' && SeparatesDistance(q, j))) {
        ++j;
      }
      Piece piece{Piece::Kind::Term, std::string(q.substr(i, j - i))};
      i = j;
      // Operators are recognised in capitals and without quotation marks: "and" is an ordinary
      // word, and a quoted AND took the branch above and stays a term.
      if (piece.text == "AND") {
        piece.kind = Piece::Kind::And;
      } else if (piece.text == "OR") {
        piece.kind = Piece::Kind::Or;
      } else if (piece.text == "NOT") {
        piece.kind = Piece::Kind::Not;
      } else if (piece.text == "NEAR") {
        std::size_t k = i;
        while (k < q.size() && IsBlank(q[k])) ++k;
        // NEAR is an operator just when a parenthesis follows; otherwise it remains a word to
        // search for. The parenthesis is consumed here, so a NearOpen piece stands for both and no
        // Open piece follows it.
        if (k < q.size() && q[k] == '(') {
          piece.kind = Piece::Kind::NearOpen;
          inNear = true;
          i = k + 1;
        }
      }
      // One asterisk is removed, so a bare * leaves an empty text, which PhraseOf refuses.
      if (piece.kind == Piece::Kind::Term && !piece.text.empty() && piece.text.back() == '*') {
        piece.text.pop_back();
        piece.prefix = true;
      }
      pieces.push_back(piece);
    }
  }
  return pieces;
}

// A recursive-descent reader with one method for each level of precedence: Disjunction calls
// Conjunction, which calls Negation, which calls Primary. NOT therefore binds tightest, then AND,
// then OR. A null node means refusal and is passed straight up; reading changes to Unknown when
// the cause was a character or byte sequence the matcher does not judge.
class Reader {
 public:
  explicit Reader(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
  SearchMatcher::Reading reading = SearchMatcher::Reading::Valid;

  std::unique_ptr<Node> All() {
    std::unique_ptr<Node> node = Disjunction(0);
    // Pieces left over mean that the reading stopped early, as at the parenthesis in "a )", and
    // the whole query is refused.
    if (node == nullptr || at_ != pieces_.size()) return nullptr;
    return node;
  }

 private:
  const Piece* Peek() const { return at_ < pieces_.size() ? &pieces_[at_] : nullptr; }
  bool PeekIs(Piece::Kind kind) const { return Peek() != nullptr && Peek()->kind == kind; }

  static std::unique_ptr<Node> Pair(Node::Kind kind, std::unique_ptr<Node> a,
                                    std::unique_ptr<Node> b) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->parts.push_back(std::move(a));
    node->parts.push_back(std::move(b));
    return node;
  }

  std::unique_ptr<Node> Disjunction(std::size_t depth) {
    std::unique_ptr<Node> left = Conjunction(depth);
    while (left != nullptr && PeekIs(Piece::Kind::Or)) {
      ++at_;
      std::unique_ptr<Node> right = Conjunction(depth);
      if (right == nullptr) return nullptr;
      left = Pair(Node::Kind::Or, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<Node> Conjunction(std::size_t depth) {
    std::unique_ptr<Node> left = Negation(depth);
    // Two operands side by side are joined as if AND stood between them, so at_ moves on here just
    // for a written AND. "a OR b c" reads as a OR (b AND c), and "a b NOT c" as a AND (b NOT c).
    while (left != nullptr && (PeekIs(Piece::Kind::And) || PeekIs(Piece::Kind::Term) ||
                               PeekIs(Piece::Kind::Open) || PeekIs(Piece::Kind::NearOpen))) {
      if (PeekIs(Piece::Kind::And)) ++at_;
      std::unique_ptr<Node> right = Negation(depth);
      if (right == nullptr) return nullptr;
      left = Pair(Node::Kind::And, std::move(left), std::move(right));
    }
    return left;
  }

  // NOT takes two operands and groups from the left: "a NOT b NOT c" is (a NOT b) NOT c. A query
  // that begins with NOT fails in Primary, which does not accept that piece.
  std::unique_ptr<Node> Negation(std::size_t depth) {
    std::unique_ptr<Node> left = Primary(depth);
    while (left != nullptr && PeekIs(Piece::Kind::Not)) {
      ++at_;
      std::unique_ptr<Node> right = Primary(depth);
      if (right == nullptr) return nullptr;
      left = Pair(Node::Kind::Not, std::move(left), std::move(right));
    }
    return left;
  }

  // An empty result has two meanings: reading is set to Unknown if the text cannot be judged, and
  // is left alone if the phrase is merely invalid.
  std::optional<Phrase> PhraseOf(const Piece& piece) {
    const std::optional<std::u32string> text = Decode(piece.text);
    if (!text) {
      reading = SearchMatcher::Reading::Unknown;
      return std::nullopt;
    }
    Phrase phrase;
    phrase.prefix = piece.prefix;
    bool unspaced = false;
    for (char32_t c : *text) {
      if (ClassOf(c) == Class::Unknown) {
        reading = SearchMatcher::Reading::Unknown;
        return std::nullopt;
      }
      // One such character turns the whole phrase into a substring search, including any Latin
      // words beside it.
      unspaced = unspaced || IsUnspaced(c);
    }
    phrase.words = WordsOf(*text);
    if (phrase.words.empty()) return std::nullopt;  // no letter or digit: refused
    phrase.substring = unspaced;
    phrase.text = piece.text;
    return phrase;
  }

  std::unique_ptr<Node> Primary(std::size_t depth) {
    const Piece* piece = Peek();
    if (piece == nullptr) return nullptr;
    if (piece->kind == Piece::Kind::Term) {
      ++at_;
      std::optional<Phrase> phrase = PhraseOf(*piece);
      if (!phrase) return nullptr;
      auto node = std::make_unique<Node>();
      node->phrases.push_back(std::move(*phrase));
      return node;
    }
    if (piece->kind == Piece::Kind::Open) {
      // Bounds the recursion: depth starts at 0, so 64 nested parentheses are accepted and the
      // 65th is refused.
      if (depth + 1 > kDeepest) return nullptr;
      ++at_;
      std::unique_ptr<Node> inner = Disjunction(depth + 1);
      if (inner == nullptr || !PeekIs(Piece::Kind::Close)) return nullptr;
      ++at_;
      return inner;
    }
    if (piece->kind != Piece::Kind::NearOpen) return nullptr;
    ++at_;
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::Near;
    // A group holds terms alone. In NEAR(a AND b) the loop stops at AND, which is neither a
    // distance nor a closing parenthesis, so the query is refused.
    while (PeekIs(Piece::Kind::Term)) {
      std::optional<Phrase> phrase = PhraseOf(*Peek());
      ++at_;
      // Nearness is counted in word positions, which a substring phrase does not have.
      if (!phrase || phrase->substring) return nullptr;
      node->phrases.push_back(std::move(*phrase));
    }
    if (node->phrases.empty()) return nullptr;
    if (PeekIs(Piece::Kind::Distance)) {
      // A whole number, leading zeros and all: 0003 is 3.
      std::string_view digits = Peek()->text;
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      // The length is tested first so that std::stol is not given a number too large for it, which
      // would throw. Seven digits are enough for the limit: 1000000 passes and 1000001 is refused.
      if (digits.size() > 7 || std::stol(std::string(digits)) > kFarthest) return nullptr;
      node->distance = std::stol(std::string(digits));
      ++at_;
    }
    if (!PeekIs(Piece::Kind::Close)) return nullptr;
    ++at_;
    return node;
  }

  std::vector<Piece> pieces_;
  std::size_t at_ = 0;
};

// Where `phrase` begins among `words` (its words one after the other, the last as a prefix
// for a prefix phrase).
std::vector<std::size_t> StartsOf(const Phrase& phrase, const std::vector<std::u32string>& words) {
  std::vector<std::size_t> starts;
  const std::size_t n = phrase.words.size();
  // Written as a sum because the sizes are unsigned: words.size() - n would wrap round for a text
  // shorter than the phrase. For the phrase "b c" in "a b c b", the result is just 1.
  for (std::size_t s = 0; s + n <= words.size(); ++s) {
    bool all = true;
    for (std::size_t k = 0; k < n && all; ++k) {
      // The words before the last must match in full: "new yo*" finds "new york" but not "newer
      // york".
      const bool last = k + 1 == n;
      all = last && phrase.prefix ? words[s + k].starts_with(phrase.words[k])
                                  : words[s + k] == phrase.words[k];
    }
    if (all) starts.push_back(s);
  }
  return starts;
}

// Takes the text in two forms: the original bytes for substring phrases, and the folded words for
// phrases matched by word.
bool Evaluate(const Node& node, std::string_view text, const std::vector<std::u32string>& words) {
  switch (node.kind) {
    case Node::Kind::Phrase: {
      const Phrase& phrase = node.phrases.front();
      if (phrase.substring) return text.find(phrase.text) != std::string_view::npos;
      return !StartsOf(phrase, words).empty();
    }
    case Node::Kind::Near: {
      // Some position M (the start of the last phrase) such that every phrase has a place
      // that starts at or before M and ends at most `distance` words before it.
      std::vector<std::vector<std::size_t>> starts;
      for (const Phrase& phrase : node.phrases) starts.push_back(StartsOf(phrase, words));
      // M must be the start of some phrase, so trying each recorded start is enough. A phrase that
      // does not occur has no starts, which leaves some false and makes the group fail for each M.
      for (const std::vector<std::size_t>& candidates : starts) {
        for (std::size_t m : candidates) {
          bool all = true;
          for (std::size_t p = 0; p < starts.size() && all; ++p) {
            const auto size = static_cast<long>(node.phrases[p].words.size());
            bool some = false;
            for (std::size_t s : starts[p]) {
              // Subtracting size leaves the number of words between the end of the phrase and M.
              // In "a x x b", with M at 3, a gives 3 - 0 - 1 = 2, so distance 2 matches and 1 does
              // not. The phrase at M itself gives a negative number, hence the signed type.
              some = some || (s <= m &&
                              static_cast<long>(m) - static_cast<long>(s) - size <= node.distance);
            }
            all = some;
          }
          if (all) return true;
        }
      }
      return false;
    }
    case Node::Kind::And:
      return Evaluate(*node.parts[0], text, words) && Evaluate(*node.parts[1], text, words);
    case Node::Kind::Or:
      return Evaluate(*node.parts[0], text, words) || Evaluate(*node.parts[1], text, words);
    case Node::Kind::Not:
      return Evaluate(*node.parts[0], text, words) && !Evaluate(*node.parts[1], text, words);
  }
  return false;
}

}  // namespace

SearchMatcher::SearchMatcher(std::string_view query) {
  // The early returns leave root_ null, and Matches then answers false for any text.
  if (query.find('\0') != std::string_view::npos) return;
  std::optional<std::vector<Piece>> pieces = Cut(query);
  if (!pieces) return;
  Reader reader(std::move(*pieces));
  root_ = reader.All();
  // Reader's reading is still Valid after a plain syntax error, so it cannot show success by
  // itself: for "a OR" the null root_ is what marks the query as refused.
  if (reader.reading == Reading::Unknown) {
    reading_ = Reading::Unknown;
    root_.reset();
  } else if (root_ != nullptr) {
    reading_ = Reading::Valid;
  }
}

// Defined here because Node is complete at this point, as destroying the tree requires.
SearchMatcher::~SearchMatcher() = default;

bool SearchMatcher::Knows(std::string_view text) {
  const std::optional<std::u32string> decoded = Decode(text);
  if (!decoded) return false;
  for (char32_t c : *decoded) {
    if (ClassOf(c) == Class::Unknown) return false;
  }
  return true;
}

bool SearchMatcher::Matches(std::string_view text) const {
  if (root_ == nullptr) return false;
  const std::optional<std::u32string> decoded = Decode(text);
  // False also stands for a text that cannot be judged, so a caller that must tell this from a
  // real mismatch has to ask Knows first.
  if (!decoded || !Knows(text)) return false;
  return Evaluate(*root_, text, WordsOf(*decoded));
}

}  // namespace imfilter::fixtures
