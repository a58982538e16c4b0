// SPDX-License-Identifier: Apache-2.0
// UTF-8 sequences in message text.
//
// The messenger wrote non-ASCII characters as UTF-8, but decoding is lenient: continuation
// bytes are not checked for the form 10xxxxxx (only their low six bits count), overlong forms
// and surrogates pass, and characters beyond the 16-bit range (four- to six-byte sequences)
// become U+FFFD once all their bytes are taken. A byte that starts no sequence (a stray
// continuation byte, 0xFE, 0xFF) stands alone as the character 0.
#pragma once

#include <array>
#include <cstdint>

namespace imfilter {

inline constexpr uint16_t kReplacementCharacter = 0xFFFD;
inline constexpr uint8_t kFirstNonAscii = 0x80;

// Sequence length n for lead bytes 0x80..0xFF; 0 where a byte starts no sequence.
constexpr std::array<uint8_t, 128> MakeSequenceLengthTable() {
  std::array<uint8_t, 128> table{};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    uint8_t n = 0;
    if (lead >= 0xC0 && lead <= 0xDF) n = 2;
    if (lead >= 0xE0 && lead <= 0xEF) n = 3;
    if (lead >= 0xF0 && lead <= 0xF7) n = 4;
    if (lead >= 0xF8 && lead <= 0xFB) n = 5;
    if (lead >= 0xFC && lead <= 0xFD) n = 6;
    table[lead - 0x80] = n;
  }
  return table;
}

inline constexpr auto sequenceLengthTable = MakeSequenceLengthTable();

// Mask of the lead byte's value bits, by sequence length.
inline constexpr std::array<uint8_t, 7> leadMaskTable{0x00, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

inline constexpr uint8_t kLongestInRange = 3;  // longer sequences exceed 16 bits

// Decodes the sequence that `lead` (0x80..0xFF) starts, taking its further bytes from
// `next`, a callable bool(uint8_t&) that yields false when the source has no more bytes.
// A sequence cut short by its source yields U+FFFD, after taking what the source had.
template <typename NextByte>
uint16_t DecodeUtf8Sequence(uint8_t lead, NextByte&& next) {
  const uint8_t n = sequenceLengthTable[lead - kFirstNonAscii];
  uint32_t value = lead & leadMaskTable[n];
  for (uint8_t further = 1; further < n; ++further) {
    uint8_t byte = 0;
    if (!next(byte)) return kReplacementCharacter;
    value = value << 6 | (byte & 0x3Fu);
  }
  return n > kLongestInRange ? kReplacementCharacter : static_cast<uint16_t>(value);
}

}  // namespace imfilter
