// Inline formatting codes inside message text: escape sequences (attributes and colours),
// tags in angle brackets (dropped, or written out when unterminated), and UTF-8 sequences.
// Each converter is called with the opening byte already taken from the body and takes the
// further bytes of its code from the same body; none takes a byte beyond the body.
#pragma once

#include <cstdint>

#include "convert/message_body.h"

namespace imfilter {

inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kTagOpen = '<';
inline constexpr uint8_t kTagClose = '>';

// True for a body byte that opens an inline code rather than standing for itself.
inline bool OpensInlineCode(uint8_t value) {
  return value == kEscape || value == kTagOpen || value >= 0x80;
}

void ConvertEscapeSequence(MessageBody& body);
void ConvertTag(MessageBody& body);
void ConvertNonAsciiByte(MessageBody& body, uint8_t lead);

// Dispatches an opening byte to its converter.
void ConvertInlineCode(MessageBody& body, uint8_t opening);

// 16 × digit(high) + digit(low), where a byte that is no hex digit counts 0.
uint8_t HexPairValue(uint8_t high, uint8_t low);

}  // namespace imfilter
