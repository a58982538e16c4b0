// SPDX-License-Identifier: Apache-2.0
#include "case/unspaced_script.h"

#include <algorithm>

#include "imfilter/host/unicode_text.h"

namespace imarchive {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kRanges[] = {
    {0x0E00, 0x0EFF},    // Thai, Lao
    {0x1000, 0x109F},    // Myanmar
    {0x1780, 0x17FF},    // Khmer
    {0x3000, 0x30FF},    // CJK punctuation, Hiragana, Katakana
    {0x3100, 0x31FF},    // Bopomofo, Katakana extension
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xAC00, 0xD7AF},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFF00, 0xFFEF},    // half- and full-width forms
    {0x20000, 0x3FFFF},  // CJK extensions B and on
};

// The first byte of UTF-8 sequences of the smallest code point above: every character of
// these scripts takes three or four bytes, led by a byte of at least 0xE0.
constexpr unsigned char kFirstLeadByte = 0xE0;

}  // namespace

bool IsUnspacedScript(char32_t c) {
  return std::ranges::any_of(
      kRanges, [c](const Range& range) { return c >= range.first && c <= range.last; });
}

bool HasUnspacedScript(std::u32string_view text) {
  return std::ranges::any_of(text, IsUnspacedScript);
}

bool HasUnspacedScript(std::string_view utf8) {
  // Most text has no byte that could start such a character: no decoding needed.
  if (std::ranges::none_of(
          utf8, [](char c) { return static_cast<unsigned char>(c) >= kFirstLeadByte; })) {
    return false;
  }
  return HasUnspacedScript(imfilter::host::DecodeUtf8(utf8));
}

}  // namespace imarchive
