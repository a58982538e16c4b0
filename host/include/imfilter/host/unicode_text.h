// SPDX-License-Identifier: Apache-2.0
// Characters as renderers write them. Archive text is hostile: the filter hands on control
// characters, the character 0 for bytes that start no UTF-8 sequence, and lone surrogates
// from three-byte sequences such as ED A0 80. None of them reaches an output as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace imfilter::host {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// UTF-16 surrogates: a high one (U+D800 to U+DBFF) followed by a low one (U+DC00 to U+DFFF)
// stands for one code point from U+10000 on; alone, neither is a character.
inline constexpr char32_t kFirstHighSurrogate = 0xD800;
inline constexpr char32_t kFirstLowSurrogate = 0xDC00;
inline constexpr char32_t kLastLowSurrogate = 0xDFFF;
inline constexpr char32_t kFirstSupplementary = 0x10000;  // the first code point of a pair
inline constexpr int kSurrogateBits = 10;                 // of the code point in each half

constexpr bool IsHighSurrogate(char32_t c) {
  return c >= kFirstHighSurrogate && c < kFirstLowSurrogate;
}
constexpr bool IsLowSurrogate(char32_t c) {
  return c >= kFirstLowSurrogate && c <= kLastLowSurrogate;
}
constexpr bool IsSurrogate(char32_t c) { return IsHighSurrogate(c) || IsLowSurrogate(c); }

// The code point a high and a low surrogate stand for.
constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
  return kFirstSupplementary + ((high - kFirstHighSurrogate) << kSurrogateBits) +
         (low - kFirstLowSurrogate);
}

// The two halves of a code point from U+10000 on.
constexpr char32_t HighSurrogateOf(char32_t c) {
  return kFirstHighSurrogate + ((c - kFirstSupplementary) >> kSurrogateBits);
}
constexpr char32_t LowSurrogateOf(char32_t c) {
  return kFirstLowSurrogate + ((c - kFirstSupplementary) & ((char32_t{1} << kSurrogateBits) - 1));
}

// The most bytes one code point takes in UTF-8.
inline constexpr std::size_t kLongestUtf8Sequence = 4;

// What a reader is shown in place of `c`: C0 controls and DEL as their visible pictures
// (U+2400 to U+2421), C1 controls, surrogates and values beyond U+10FFFF as U+FFFD, every
// other code point as itself.
char32_t DisplayCharacter(char32_t c);

// Characters that change how text around them reads but show nothing of their own: the
// bidirectional controls (an RLO turns "account 6789" into what reads as "account 9876"), the
// zero-width characters, the soft hyphen, the line and paragraph separators, the byte order
// mark, the invisible operators and the tag characters. Each is shown as a bracketed name,
// "[RLO]", or as "[U+XXXX]" when it has no common abbreviation; the name for `c`, or empty for
// every other character.
std::string_view InvisibleName(char32_t c);

// The most bytes one code point is shown with: "[U+E007F]".
inline constexpr std::size_t kLongestShown = 9;

// What a reader is shown of `c` (its InvisibleName, or DisplayCharacter in UTF-8) written at
// `out`, which has room for kLongestShown bytes; returns the end of what it wrote.
char* WriteShown(char32_t c, char* out);

// How a renderer lays out a character of message text after `previous`, the character before
// it (0 at the start of the text): a tab as a tab, LF, CR and CR LF each as one line break
// (the LF of CR LF as nothing), every other character as WriteShown shows it.
enum class TextLayout { Shown, Tab, LineBreak, Nothing };
inline TextLayout LayoutOf(char32_t c, char32_t previous) {
  if (c == U'\t') return TextLayout::Tab;
  if (c == U'\r') return TextLayout::LineBreak;
  if (c == U'\n') return previous == U'\r' ? TextLayout::Nothing : TextLayout::LineBreak;
  return TextLayout::Shown;
}

// Appends `c` in UTF-8; anything that is not a Unicode scalar value becomes U+FFFD, so the
// output is always valid UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Writes `c` in UTF-8 at `out`, which has room for kLongestUtf8Sequence bytes, as AppendUtf8
// does; returns the end of what it wrote.
char* WriteUtf8(char32_t c, char* out);

// WriteShown of each code point, in UTF-8: the text of a document on one line.
std::string DisplayUtf8(std::u32string_view text);

// DisplayUtf8 of `text` written at `out`, which has room for kLongestShown bytes per code
// point; returns the number of bytes written.
std::size_t WriteDisplayUtf8(std::u32string_view text, char* out);

// True for the characters from space to '~', which every output shows as they are (unless it
// has a meaning of its own for them).
inline bool IsPrintableAscii(char32_t c) { return c - U' ' <= U'~' - U' '; }

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and its
// value, or 0 when none starts there (an overlong form, a surrogate, a value past U+10FFFF, a
// cut-off end).
std::size_t WellFormedSequence(std::string_view text, char32_t& value);

// UTF-8 text from outside the archive (a file name, a title) as code points; every byte that
// is not part of a well-formed sequence becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

// Plain ASCII text as code points.
std::u32string FromAscii(std::string_view text);

}  // namespace imfilter::host
