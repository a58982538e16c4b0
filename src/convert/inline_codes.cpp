// SPDX-License-Identifier: Apache-2.0
// Escape sequences, tags and UTF-8 sequences in message text.
#include "convert/inline_codes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

#include "convert/colour_palette.h"
#include "convert/utf8.h"
#include "interface/output.h"

namespace imfilter {
namespace {

// An escape sequence is ESC '[' ['x'] code [argument] closing. The shortest complete
// sequences need four bytes after the ESC; an ESC with fewer behind it is plain text.
constexpr uint32_t kShortestSequenceTail = 4;
constexpr uint8_t kSequenceIntroducer = '[';
constexpr uint8_t kSwitchOff = 'x';
constexpr uint8_t kCodeBold = '1';
constexpr uint8_t kCodeItalic = '2';
constexpr uint8_t kCodePaletteColour = '3';
constexpr uint8_t kCodeUnderline = '4';
constexpr uint8_t kCodeHexColour = '#';
constexpr uint32_t kHexColourDigits = 6;
constexpr uint32_t kPaletteDigits = 1;

// The longest sequence after its ESC: '[', 'x', '#', six digits and the closing byte.
constexpr std::size_t kLongestSequenceTail = 3 + kHexColourDigits + 1;

// What a code byte does, with the bytes of its argument (none for an attribute or a code that
// names nothing), so that a sequence whose bytes are all in the window is worked out with one
// look-up rather than a branch per code.
enum class EscapeAction : uint8_t { None, Attribute, PaletteColour, HexColour };

struct EscapeCode {
  EscapeAction action = EscapeAction::None;
  uint8_t argumentBytes = 0;
  uint32_t attribute = 0;
};

constexpr std::array<EscapeCode, 256> kEscapeCodes = [] {
  std::array<EscapeCode, 256> table{};
  table[kCodeBold] = {EscapeAction::Attribute, 0, IMFILTER_ATTRIBUTE_BOLD};
  table[kCodeItalic] = {EscapeAction::Attribute, 0, IMFILTER_ATTRIBUTE_ITALIC};
  table[kCodeUnderline] = {EscapeAction::Attribute, 0, IMFILTER_ATTRIBUTE_UNDERLINE};
  table[kCodePaletteColour] = {EscapeAction::PaletteColour, kPaletteDigits, 0};
  table[kCodeHexColour] = {EscapeAction::HexColour, kHexColourDigits, 0};
  return table;
}();

// The value of each byte as a hex digit, 0 for a byte that is none: a look-up, since the
// digits of a colour mix figures and letters at random.
constexpr std::array<uint8_t, 256> kHexDigitValue = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') table[c] = static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') table[c] = static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') table[c] = static_cast<uint8_t>(c - 'a' + 10);
  }
  return table;
}();

uint8_t HexDigit(uint8_t c) { return kHexDigitValue[c]; }

// Routine 88 for a palette code's digit; any other byte sets no colour.
void SetPaletteColour(const FilterProc& proc, uint8_t digit) {
  if (digit >= '0' && digit <= '9') SetTextColour(proc, PaletteValue(digit - '0'));
}

// Routine 88 for six hex digits, red, green, blue, each pair high digit first.
void SetHexColour(const FilterProc& proc, const uint8_t* digits) {
  SetTextColour(proc,
                ColourValue(HexPairValue(digits[0], digits[1]), HexPairValue(digits[2], digits[3]),
                            HexPairValue(digits[4], digits[5])));
}

// Code '3': one digit names a palette entry.
bool ConvertPaletteColour(MessageBody& body) {
  uint8_t digit = 0;
  if (!body.Take(digit)) return false;
  SetPaletteColour(body.proc(), digit);
  return true;
}

// Code '#': six hex digits. With fewer than six bytes left in the body no digit is taken and
// the bytes after the '#' stay text, but for the first, which the sequence's closing byte
// swallows.
bool ConvertHexColour(MessageBody& body) {
  if (body.Left() < kHexColourDigits) return true;
  uint8_t digits[kHexColourDigits];
  for (uint8_t& digit : digits) {
    if (!body.Take(digit)) return false;
  }
  SetHexColour(body.proc(), digits);
  return true;
}

// Acts on a code byte. False when the data ran out before the code was complete.
bool ConvertCode(MessageBody& body, uint8_t code, bool on) {
  const EscapeCode& entry = kEscapeCodes[code];
  switch (entry.action) {
    case EscapeAction::Attribute:
      SwitchAttribute(body.proc(), entry.attribute, on);
      return true;
    case EscapeAction::PaletteColour:
      return ConvertPaletteColour(body);
    case EscapeAction::HexColour:
      return ConvertHexColour(body);
    case EscapeAction::None:
      break;
  }
  return true;  // unknown codes are dropped with their closing byte
}

// A sequence whose longest form lies in the window: the same as ConvertEscapeSequence, with
// the code found without a branch on whether it is switched off, and acted on by one look-up.
// `tail` holds the bytes after the ESC.
void ConvertWindowedSequence(MessageBody& body, const uint8_t* tail) {
  if (tail[0] != kSequenceIntroducer) {
    body.Skip(1);
    return;
  }
  const bool off = tail[1] == kSwitchOff;  // only one 'x' counts, as below
  const uint8_t* const argument = tail + 2 + static_cast<std::size_t>(off);
  const EscapeCode& entry = kEscapeCodes[argument[-1]];
  const FilterProc& proc = body.proc();
  switch (entry.action) {
    case EscapeAction::Attribute:
      SwitchAttribute(proc, entry.attribute, !off);
      break;
    case EscapeAction::PaletteColour:
      SetPaletteColour(proc, argument[0]);
      break;
    case EscapeAction::HexColour:
      SetHexColour(proc, argument);
      break;
    case EscapeAction::None:
      break;
  }
  // The introducer, the 'x', the code, its argument and the closing byte.
  body.Skip(static_cast<std::size_t>(argument - tail) + entry.argumentBytes + 1);
}

}  // namespace

uint8_t HexPairValue(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(16 * HexDigit(high) + HexDigit(low));
}

void ConvertEscapeSequence(MessageBody& body) {
  if (const std::span<const uint8_t> ahead = body.Ahead(); ahead.size() >= kLongestSequenceTail) {
    ConvertWindowedSequence(body, ahead.data());
    return;
  }
  if (body.Left() < kShortestSequenceTail) {
    EmitCharacter(body.proc(), kEscape);
    return;
  }
  uint8_t introducer = 0;
  if (!body.Take(introducer) || introducer != kSequenceIntroducer) return;
  uint8_t code = 0;
  if (!body.Take(code)) return;
  bool on = true;
  if (code == kSwitchOff) {
    on = false;  // only one 'x' counts: a second one is the code byte and matches nothing
    if (!body.Take(code)) return;
  }
  if (!ConvertCode(body, code, on)) return;
  // The closing byte is taken unseen. Two sequences can end with their closing byte due just
  // past the body ("ESC [ x 3 d" and "ESC [ x # rrggbb" ending on its last byte); they have
  // already had their whole effect, so they count as complete, and the byte after the body
  // is left for the record's trailer where it belongs.
  uint8_t closing = 0;
  body.Take(closing);
}

void ConvertTag(MessageBody& body) {
  // A tag that closes inside the window produces nothing and is passed over: the run's
  // entries matter only to an unterminated tag.
  if (const std::span<const uint8_t> ahead = body.Ahead(); !ahead.empty()) {
    const std::size_t searched = std::min<std::size_t>(ahead.size(), IMFILTER_TAG_BUFFER_ENTRIES);
    if (const void* close = std::memchr(ahead.data(), kTagClose, searched); close != nullptr) {
      body.Skip(static_cast<std::size_t>(static_cast<const uint8_t*>(close) - ahead.data()) + 1);
      return;
    }
  }
  FilterProc& proc = body.proc();
  uint16_t* const run = proc.tagBuffer;
  uint8_t last = kTagOpen;
  const uint32_t count = body.TakeUntil(kTagClose, run, IMFILTER_TAG_BUFFER_ENTRIES, last);
  if (last == kTagClose) return;  // a complete tag produces nothing

  // An unterminated run is text: the '<', then each entry, with UTF-8 sequences decoded from
  // the entries that follow their lead byte. A sequence cut off by the end of the run yields
  // U+FFFD; nothing beyond the run is read.
  EmitCharacter(proc, kTagOpen);
  uint32_t next = 0;
  auto nextEntry = [&](uint8_t& byte) {
    if (next >= count) return false;
    byte = static_cast<uint8_t>(run[next++]);
    return true;
  };
  while (next < count) {
    const auto entry = static_cast<uint8_t>(run[next++]);
    EmitCharacter(proc,
                  entry < kFirstNonAscii ? uint16_t{entry} : DecodeUtf8Sequence(entry, nextEntry));
  }
}

void ConvertNonAsciiByte(MessageBody& body, uint8_t lead) {
  // With the longest sequence's further bytes in the window, the sequence is decoded from it
  // with no branch on its length.
  if (const std::span<const uint8_t> ahead = body.Ahead(); ahead.size() >= kMostFurtherBytes) {
    std::size_t taken = 0;
    const uint16_t character = DecodeUtf8Ahead(lead, ahead.data(), taken);
    body.Skip(taken);
    EmitCharacter(body.proc(), character);
    return;
  }
  auto nextBodyByte = [&body](uint8_t& byte) { return body.Take(byte); };
  EmitCharacter(body.proc(), DecodeUtf8Sequence(lead, nextBodyByte));
}

void ConvertInlineCode(MessageBody& body, uint8_t opening) {
  if (opening == kEscape) {
    ConvertEscapeSequence(body);
  } else if (opening == kTagOpen) {
    ConvertTag(body);
  } else {
    ConvertNonAsciiByte(body, opening);
  }
}

namespace {

// What ends a run of plain text inside a word of the window: the three kinds of code, or the
// window's end. The run's length and what ends it are one index of the switch below, so that
// the branch that the data decides is taken once per code.
enum RunEnd : uint8_t { kEndEscape, kEndTag, kEndNonAscii, kEndWindow };

// What ends a run, by the byte that bears the lowest mark. A byte of the window bearing it
// opens a code, which no zero byte does; a zero byte bearing it is the first of the zeros
// behind the window.
constexpr std::array<RunEnd, 256> kRunEndOf = [] {
  std::array<RunEnd, 256> table{};
  for (std::size_t value = 0; value < table.size(); ++value) {
    table[value] = value == 0          ? kEndWindow
                   : value == kEscape  ? kEndEscape
                   : value == kTagOpen ? kEndTag
                                       : kEndNonAscii;
  }
  return table;
}();

constexpr auto kWordBytes = static_cast<unsigned>(MessageBody::kWordBytes);

// The case of the switch: `plain` bytes before `end`, 0 to 7, or 8 for a word of plain text
// (whatever `end` is then: every such case is the same).
constexpr unsigned RunCase(RunEnd end, unsigned plain) { return end * (kWordBytes + 1) + plain; }

// The bytes before the lowest of `marks` (top bits of bytes), 8 for none. The marks moved to
// the bottom of their bytes, with a sentinel in the top bit, are never zero, so the count of
// trailing zeros needs no test for zero: mark k counts 8k + 1, the sentinel 64.
constexpr unsigned PlainBytesBefore(uint64_t marks) {
  constexpr uint64_t kSentinel = uint64_t{1} << 63;
  return static_cast<unsigned>(std::countr_zero(marks >> 7 | kSentinel) + 1) / kWordBytes;
}

static_assert(PlainBytesBefore(0) == 8 && PlainBytesBefore(0x80) == 0 &&
              PlainBytesBefore(uint64_t{0x80} << 56) == 7 &&
              PlainBytesBefore(0x8080000000000000u) == 6);

}  // namespace

void ConvertMessageText(MessageBody& body) {
  const FilterProc& proc = body.proc();
  const auto emit = [&proc](uint64_t character) {
    EmitCharacter(proc, static_cast<uint8_t>(character));
  };
  const uint8_t* next = body.Ahead().data();
  for (;;) {
    // Eight bytes from `next`, with a mark on each byte that opens a code and one on the first
    // byte past the window: the lowest mark gives the plain bytes before it, 8 for none.
    const auto inWindow = static_cast<std::size_t>(body.WindowEnd() - next);
    const uint64_t word = body.WordFrom(next);
    const uint64_t windowEnd = inWindow < kWordBytes ? uint64_t{0x80} << (8 * inWindow) : 0;
    const unsigned plain = PlainBytesBefore(InlineCodeMarks(word) | windowEnd);
    const auto opening = static_cast<uint8_t>(word >> (8 * plain % 64));
    // The plain bytes moved to the top of the word, so that a case that hands on k more bytes
    // finds the next one at a fixed place whichever case it was entered at.
    const uint64_t top = word << ((64 - 8 * plain) % 64);
    const auto out = [&](unsigned left) { emit(top >> (64 - 8 * left)); };
    switch (RunCase(kRunEndOf[opening], plain)) {
      case RunCase(kEndEscape, kWordBytes):
      case RunCase(kEndTag, kWordBytes):
      case RunCase(kEndNonAscii, kWordBytes):
      case RunCase(kEndWindow, kWordBytes):
        // `top` is the word itself here; taking the bytes from it leaves one value to keep
        // across the calls.
        emit(top);
        emit(top >> 8);
        emit(top >> 16);
        emit(top >> 24);
        emit(top >> 32);
        emit(top >> 40);
        emit(top >> 48);
        emit(top >> 56);
        next += kWordBytes;
        // Behind a word of plain text, more of it is likely: words of it go out with one test
        // each while they last.
        for (uint64_t more = 0;
             body.WindowEnd() - next >= static_cast<std::ptrdiff_t>(kWordBytes) &&
             NoneOpensInlineCode(more = body.WordFrom(next));
             next += kWordBytes) {
          emit(more);
          emit(more >> 8);
          emit(more >> 16);
          emit(more >> 24);
          emit(more >> 32);
          emit(more >> 40);
          emit(more >> 48);
          emit(more >> 56);
        }
        continue;

      // One ladder per kind of end: entered at the run's length, each step hands on a byte.
      // clang-format off
      case RunCase(kEndEscape, 7): out(7); [[fallthrough]];
      case RunCase(kEndEscape, 6): out(6); [[fallthrough]];
      case RunCase(kEndEscape, 5): out(5); [[fallthrough]];
      case RunCase(kEndEscape, 4): out(4); [[fallthrough]];
      case RunCase(kEndEscape, 3): out(3); [[fallthrough]];
      case RunCase(kEndEscape, 2): out(2); [[fallthrough]];
      case RunCase(kEndEscape, 1): out(1); [[fallthrough]];
      case RunCase(kEndEscape, 0):
        body.TakeTo(next + plain + 1);
        ConvertEscapeSequence(body);
        break;

      case RunCase(kEndTag, 7): out(7); [[fallthrough]];
      case RunCase(kEndTag, 6): out(6); [[fallthrough]];
      case RunCase(kEndTag, 5): out(5); [[fallthrough]];
      case RunCase(kEndTag, 4): out(4); [[fallthrough]];
      case RunCase(kEndTag, 3): out(3); [[fallthrough]];
      case RunCase(kEndTag, 2): out(2); [[fallthrough]];
      case RunCase(kEndTag, 1): out(1); [[fallthrough]];
      case RunCase(kEndTag, 0):
        body.TakeTo(next + plain + 1);
        ConvertTag(body);
        break;

      case RunCase(kEndNonAscii, 7): out(7); [[fallthrough]];
      case RunCase(kEndNonAscii, 6): out(6); [[fallthrough]];
      case RunCase(kEndNonAscii, 5): out(5); [[fallthrough]];
      case RunCase(kEndNonAscii, 4): out(4); [[fallthrough]];
      case RunCase(kEndNonAscii, 3): out(3); [[fallthrough]];
      case RunCase(kEndNonAscii, 2): out(2); [[fallthrough]];
      case RunCase(kEndNonAscii, 1): out(1); [[fallthrough]];
      case RunCase(kEndNonAscii, 0):
        // The lead read again from the window rather than kept across the calls.
        body.TakeTo(next + plain + 1);
        ConvertNonAsciiByte(body, next[plain]);
        break;

      case RunCase(kEndWindow, 7): out(7); [[fallthrough]];
      case RunCase(kEndWindow, 6): out(6); [[fallthrough]];
      case RunCase(kEndWindow, 5): out(5); [[fallthrough]];
      case RunCase(kEndWindow, 4): out(4); [[fallthrough]];
      case RunCase(kEndWindow, 3): out(3); [[fallthrough]];
      case RunCase(kEndWindow, 2): out(2); [[fallthrough]];
      case RunCase(kEndWindow, 1): out(1); [[fallthrough]];
      // clang-format on
      case RunCase(kEndWindow, 0): {
        // The window is used up: the next one from the stream's buffer, or else one byte
        // through the stream, which refills it.
        body.TakeTo(body.WindowEnd());
        if (body.NextWindow()) break;
        uint8_t value = 0;
        if (!body.Take(value)) return;
        if (OpensInlineCode(value)) {
          ConvertInlineCode(body, value);
        } else {
          EmitCharacter(proc, value);
        }
        break;
      }
      default:
        break;
    }
    next = body.Ahead().data();
  }
}

}  // namespace imfilter
