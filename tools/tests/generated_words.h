// SPDX-License-Identifier: Apache-2.0
// Text of words drawn by a fixed generator: text that reads as text with its key (a text that
// repeats itself may read better with another key, which the archive check would take), no two
// stretches alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace imarchive::testing {

// `bytes` bytes of words of 2 to 9 lower-case letters, drawn on from `state`.
inline std::string WordsOf(std::size_t bytes, uint32_t& state) {
  std::string text;
  while (text.size() < bytes) {
    state = state * 1664525u + 1013904223u;
    const std::size_t length = 2 + (state >> 28) % 8;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1664525u + 1013904223u;
      text += static_cast<char>('a' + (state >> 24) % 26);
    }
    text += ' ';
  }
  text.resize(bytes);
  return text;
}

}  // namespace imarchive::testing
