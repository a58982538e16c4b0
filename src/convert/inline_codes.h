// SPDX-License-Identifier: Apache-2.0
// Inline formatting codes inside message text: escape sequences (attributes and colours),
// tags in angle brackets (dropped, or written out when unterminated), and UTF-8 sequences.
// Each converter is called with the opening byte already taken from the body and takes the
// further bytes of its code from the same body; none takes a byte beyond the body.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "convert/message_body.h"
#include "convert/utf8.h"

namespace imfilter {

inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kTagOpen = '<';
inline constexpr uint8_t kTagClose = '>';

// One entry per byte value: whether that body byte opens an inline code (ESC, '<', and every
// byte from 0x80 on, each the lead of a UTF-8 sequence or a byte standing for character 0)
// rather than standing for itself. The plain-text loop asks this of every message byte; one
// look-up costs a load and a test where three compares and branches cost six instructions.
inline constexpr std::array<bool, 256> kOpensInlineCode = [] {
  std::array<bool, 256> table{};
  for (std::size_t value = 0; value < table.size(); ++value) {
    table[value] = value == kEscape || value == kTagOpen || value >= kFirstNonAscii;
  }
  return table;
}();

// True for a body byte that opens an inline code rather than standing for itself.
inline bool OpensInlineCode(uint8_t value) { return kOpensInlineCode[value]; }

// The top bit of each byte of `word` (eight descrambled bytes, the first in the low byte)
// that opens an inline code, exact up to the lowest one: a byte whose top bit is set, or one
// equal to ESC or '<' (a byte equal to c leaves a zero byte in word ^ c·0x0101.., and
// (x - 0x0101..) & ~x & 0x8080.. marks each zero byte of x, and above the lowest one maybe
// bytes that are not zero, through the borrow). A word of plain text has no mark.
inline constexpr uint64_t InlineCodeMarks(uint64_t word) {
  constexpr uint64_t kEveryByte = 0x0101010101010101u;
  constexpr uint64_t kTopBits = 0x8080808080808080u;
  const auto zeroBytes = [](uint64_t x) { return (x - kEveryByte) & ~x & kTopBits; };
  return (word & kTopBits) | zeroBytes(word ^ (kEveryByte * kEscape)) |
         zeroBytes(word ^ (kEveryByte * kTagOpen));
}

// True when none of the eight bytes of `word` opens an inline code.
inline constexpr bool NoneOpensInlineCode(uint64_t word) { return InlineCodeMarks(word) == 0; }

// The word test agrees with the table for every byte value in every position of a word of
// plain text, and its lowest mark is the first byte that opens a code whatever follows it
// (here, every byte value behind a first code of each kind).
static_assert([] {
  constexpr uint64_t kPlainFiller = 0x6161616161616161u;  // "aaaaaaaa"
  const auto placed = [](uint64_t word, uint64_t value, int shift) {
    return (word & ~(uint64_t{0xFF} << shift)) | value << shift;
  };
  for (std::size_t value = 0; value < kOpensInlineCode.size(); ++value) {
    for (int shift = 0; shift < 64; shift += 8) {
      const uint64_t word = placed(kPlainFiller, value, shift);
      if (NoneOpensInlineCode(word) == kOpensInlineCode[value]) return false;
      for (const uint64_t first : {uint64_t{kEscape}, uint64_t{kTagOpen}, uint64_t{0x80}}) {
        for (int before = 0; before < shift; before += 8) {
          if (std::countr_zero(InlineCodeMarks(placed(word, first, before))) != before + 7) {
            return false;
          }
        }
      }
    }
  }
  return true;
}());

void ConvertEscapeSequence(MessageBody& body);
void ConvertTag(MessageBody& body);
void ConvertNonAsciiByte(MessageBody& body, uint8_t lead);

// The text of a message body, up to its end: plain bytes go to routine 1 as they are, and each
// byte that opens an inline code to its converter. Takes every byte of the body.
void ConvertMessageText(MessageBody& body);

// Dispatches an opening byte to its converter.
void ConvertInlineCode(MessageBody& body, uint8_t opening);

// 16 × digit(high) + digit(low), where a byte that is no hex digit counts 0.
uint8_t HexPairValue(uint8_t high, uint8_t low);

}  // namespace imfilter
