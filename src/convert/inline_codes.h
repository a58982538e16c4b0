// SPDX-License-Identifier: Apache-2.0
// Inline formatting codes inside message text: escape sequences (attributes and colours),
// tags in angle brackets (dropped, or written out when unterminated), and UTF-8 sequences.
// Each converter is called with the opening byte already taken from the body and takes the
// further bytes of its code from the same body; none takes a byte beyond the body.
#pragma once

#include <array>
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

// True when none of the eight bytes of `word` opens an inline code: no byte has its top bit
// set, and none equals ESC or '<' (a byte equal to c leaves a zero byte in word ^ c·0x0101..,
// and (x - 0x0101..) & ~x & 0x8080.. is non-zero exactly when x has a zero byte).
inline constexpr bool NoneOpensInlineCode(uint64_t word) {
  constexpr uint64_t kEveryByte = 0x0101010101010101u;
  constexpr uint64_t kTopBits = 0x8080808080808080u;
  const auto hasZeroByte = [](uint64_t x) { return (x - kEveryByte) & ~x & kTopBits; };
  return ((word & kTopBits) | hasZeroByte(word ^ (kEveryByte * kEscape)) |
          hasZeroByte(word ^ (kEveryByte * kTagOpen))) == 0;
}

// The two tests agree for every byte value in every position of a word of plain text.
static_assert([] {
  constexpr uint64_t kPlainFiller = 0x6161616161616161u;  // "aaaaaaaa"
  for (std::size_t value = 0; value < kOpensInlineCode.size(); ++value) {
    for (int shift = 0; shift < 64; shift += 8) {
      const uint64_t word = (kPlainFiller & ~(uint64_t{0xFF} << shift)) | uint64_t{value} << shift;
      if (NoneOpensInlineCode(word) == kOpensInlineCode[value]) return false;
    }
  }
  return true;
}());

void ConvertEscapeSequence(MessageBody& body);
void ConvertTag(MessageBody& body);
void ConvertNonAsciiByte(MessageBody& body, uint8_t lead);

// Dispatches an opening byte to its converter.
void ConvertInlineCode(MessageBody& body, uint8_t opening);

// 16 × digit(high) + digit(low), where a byte that is no hex digit counts 0.
uint8_t HexPairValue(uint8_t high, uint8_t low);

}  // namespace imfilter
