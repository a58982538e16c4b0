// SPDX-License-Identifier: Apache-2.0
// Escape sequences, tags and UTF-8 sequences in message text.
#include "convert/inline_codes.h"

#include <array>
#include <cstddef>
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

// Code '3': one digit names a palette entry; any other byte sets no colour.
bool ConvertPaletteColour(MessageBody& body) {
  uint8_t digit = 0;
  if (!body.Take(digit)) return false;
  if (digit >= '0' && digit <= '9') SetTextColour(body.proc(), PaletteValue(digit - '0'));
  return true;
}

// Code '#': six hex digits, red, green, blue, each pair high digit first. With fewer than six
// bytes left in the body no digit is taken and the bytes after the '#' stay text, but for the
// first, which the sequence's closing byte swallows.
bool ConvertHexColour(MessageBody& body) {
  if (body.Left() < kHexColourDigits) return true;
  uint8_t digits[kHexColourDigits];
  for (uint8_t& digit : digits) {
    if (!body.Take(digit)) return false;
  }
  SetTextColour(body.proc(),
                ColourValue(HexPairValue(digits[0], digits[1]), HexPairValue(digits[2], digits[3]),
                            HexPairValue(digits[4], digits[5])));
  return true;
}

// Acts on a code byte. False when the data ran out before the code was complete.
bool ConvertCode(MessageBody& body, uint8_t code, bool on) {
  const FilterProc& proc = body.proc();
  switch (code) {
    case kCodeBold:
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_BOLD, on);
      return true;
    case kCodeItalic:
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_ITALIC, on);
      return true;
    case kCodeUnderline:
      SwitchAttribute(proc, IMFILTER_ATTRIBUTE_UNDERLINE, on);
      return true;
    case kCodePaletteColour:
      return ConvertPaletteColour(body);
    case kCodeHexColour:
      return ConvertHexColour(body);
    default:
      return true;  // unknown codes are dropped with their closing byte
  }
}

}  // namespace

uint8_t HexPairValue(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(16 * HexDigit(high) + HexDigit(low));
}

void ConvertEscapeSequence(MessageBody& body) {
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

}  // namespace imfilter
