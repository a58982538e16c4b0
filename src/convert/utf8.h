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
#include <cstddef>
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

// The most further bytes a sequence takes: a six-byte sequence's five.
inline constexpr std::size_t kMostFurtherBytes = 5;

// What a lead byte makes of the sequence it starts: the character 0 (a byte that starts no
// sequence), a character of two or three bytes, or U+FFFD (a sequence beyond 16 bits); with the
// number of further bytes it takes.
enum class LeadForm : uint8_t { Zero, Two, Three, Replacement };

struct LeadByte {
  LeadForm form = LeadForm::Zero;
  uint8_t furtherBytes = 0;
};

inline constexpr std::array<LeadByte, 128> kLeadBytes = [] {
  std::array<LeadByte, 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const uint8_t n = sequenceLengthTable[i];
    const LeadForm form = n == 0                 ? LeadForm::Zero
                          : n == 2               ? LeadForm::Two
                          : n == kLongestInRange ? LeadForm::Three
                                                 : LeadForm::Replacement;
    table[i] = {form, static_cast<uint8_t>(n == 0 ? 0 : n - 1)};
  }
  return table;
}();

// Decodes the sequence that `lead` (0x80..0xFF) starts from `ahead`, the bytes that follow it,
// of which there are at least kMostFurtherBytes: the character DecodeUtf8Sequence gives, with
// the number of further bytes it takes in `taken`, but with no branch on the sequence's
// length (the two- and the three-byte values are both worked out, and the lead's form picks
// one of the four values by index).
constexpr uint16_t DecodeUtf8Ahead(uint8_t lead, const uint8_t* ahead, std::size_t& taken) {
  const LeadByte& entry = kLeadBytes[lead - kFirstNonAscii];
  const uint32_t first = ahead[0] & 0x3Fu;
  const uint32_t second = ahead[1] & 0x3Fu;
  const uint32_t two = (lead & uint32_t{leadMaskTable[2]}) << 6 | first;
  const uint32_t three = (lead & uint32_t{leadMaskTable[3]}) << 12 | first << 6 | second;
  taken = entry.furtherBytes;
  const std::array<uint16_t, 4> values{0, static_cast<uint16_t>(two), static_cast<uint16_t>(three),
                                       kReplacementCharacter};
  return values[static_cast<std::size_t>(entry.form)];
}

// Decodes the sequence that `lead` (0x80..0xFF) starts, taking its further bytes from
// `next`, a callable bool(uint8_t&) that yields false when the source has no more bytes.
// A sequence cut short by its source yields U+FFFD, after taking what the source had.
template <typename NextByte>
constexpr uint16_t DecodeUtf8Sequence(uint8_t lead, NextByte&& next) {
  const uint8_t n = sequenceLengthTable[lead - kFirstNonAscii];
  uint32_t value = lead & leadMaskTable[n];
  for (uint8_t further = 1; further < n; ++further) {
    uint8_t byte = 0;
    if (!next(byte)) return kReplacementCharacter;
    value = value << 6 | (byte & 0x3Fu);
  }
  return n > kLongestInRange ? kReplacementCharacter : static_cast<uint16_t>(value);
}

// The two decoders agree on every lead byte, whatever the further bytes hold.
static_assert([] {
  constexpr uint8_t kFurther[][kMostFurtherBytes] = {{0x80, 0x80, 0x80, 0x80, 0x80},
                                                     {0xBF, 0xBF, 0xBF, 0xBF, 0xBF},
                                                     {0xA9, 0x00, 0x7F, 0xFF, 0x41},
                                                     {0x00, 0xFF, 0x3F, 0xC0, 0x8F}};
  for (int lead = kFirstNonAscii; lead <= 0xFF; ++lead) {
    for (const auto& further : kFurther) {
      std::size_t next = 0;
      const uint16_t expected = DecodeUtf8Sequence(static_cast<uint8_t>(lead), [&](uint8_t& byte) {
        byte = further[next++];
        return true;
      });
      std::size_t taken = 0;
      if (DecodeUtf8Ahead(static_cast<uint8_t>(lead), further, taken) != expected ||
          taken != next) {
        return false;
      }
    }
  }
  return true;
}());

}  // namespace imfilter
