// SPDX-License-Identifier: Apache-2.0
// Printable ASCII written a block at a time, for the renderers: nearly all of an archive's
// text is printable ASCII, and a renderer that writes it character by character spends more
// on the test and the store of each character than on anything else.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imfilter/host/unicode_text.h"

namespace imfilter::host {

// With SSE2 the test of a block and its narrowing to bytes take a few instructions for
// the whole block.
inline constexpr std::size_t kAsciiBlock = 16;

// Writes the kAsciiBlock characters at `text` as bytes at `out` when each is printable ASCII
// and none is one of kReserved (characters the output gives a meaning of its own); false,
// with nothing written, otherwise.
template <char... kReserved>
bool WritePlainAsciiBlock(const char32_t* text, char* out) {
#if defined(__SSE2__)
  constexpr int kQuarter = kAsciiBlock / 4;
  // Signed comparisons: a value beyond 0x7FFFFFFF reads as negative and fails the first.
  const __m128i belowSpace = _mm_set1_epi32(U' ' - 1);
  const __m128i pastTilde = _mm_set1_epi32(U'~' + 1);
  __m128i quarters[4];
  __m128i printable = _mm_set1_epi32(-1);
  for (int i = 0; i < 4; ++i) {
    quarters[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i * kQuarter));
    printable = _mm_and_si128(printable, _mm_cmpgt_epi32(quarters[i], belowSpace));
    printable = _mm_and_si128(printable, _mm_cmplt_epi32(quarters[i], pastTilde));
  }
  if (_mm_movemask_epi8(printable) != 0xFFFF) return false;
  // Every character is below 0x7F, so narrowing with saturation keeps each as it is.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(quarters[0], quarters[1]),
                                         _mm_packs_epi32(quarters[2], quarters[3]));
  __m128i reserved = _mm_setzero_si128();
  ((reserved = _mm_or_si128(reserved, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kReserved)))), ...);
  if (_mm_movemask_epi8(reserved) != 0) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  return true;
#else
  for (std::size_t i = 0; i < kAsciiBlock; ++i) {
    if (!IsPrintableAscii(text[i]) || (... || (text[i] == char32_t{kReserved}))) return false;
  }
  for (std::size_t i = 0; i < kAsciiBlock; ++i) out[i] = static_cast<char>(text[i]);
  return true;
#endif
}

// Writes `text` at `out`: each block of plain ASCII (WritePlainAsciiBlock) as it is, every
// character of any other block through `write(c, previous, out)`, which is told the
// character before `c` (`before` for the first of `text`) and returns the end of what it
// wrote. Returns the number of bytes written.
template <char... kReserved, typename WriteCharacter>
std::size_t WriteInPlainAsciiBlocksAfter(std::u32string_view text, char32_t before, char* out,
                                         WriteCharacter write) {
  char* const start = out;
  char32_t previous = before;
  while (!text.empty()) {
    const std::u32string_view block = text.substr(0, kAsciiBlock);
    if (block.size() == kAsciiBlock && WritePlainAsciiBlock<kReserved...>(block.data(), out)) {
      out += kAsciiBlock;
    } else {
      for (const char32_t c : block) {
        out = write(c, previous, out);
        previous = c;
      }
    }
    previous = block.back();
    text.remove_prefix(block.size());
  }
  return static_cast<std::size_t>(out - start);
}

// The same with `write(c, out)`, for characters written alike whatever stands before them.
template <char... kReserved, typename WriteCharacter>
std::size_t WriteInPlainAsciiBlocks(std::u32string_view text, char* out, WriteCharacter write) {
  return WriteInPlainAsciiBlocksAfter<kReserved...>(
      text, 0, out, [&write](char32_t c, char32_t, char* to) { return write(c, to); });
}

}  // namespace imfilter::host
