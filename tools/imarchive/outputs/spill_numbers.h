// SPDX-License-Identifier: Apache-2.0
// The numbers of rows kept in spill files (outputs/spill_file.h): 8 bytes each, little-endian,
// the same on every machine that reads them back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace imarchive {

inline constexpr std::size_t kSpillNumberBytes = 8;

inline void AppendSpillNumber(std::string& out, uint64_t value) {
  for (std::size_t byte = 0; byte < kSpillNumberBytes; ++byte) {
    out += static_cast<char>(static_cast<unsigned char>(value >> (8 * byte)));
  }
}

// The number at `at` of a row's head, which holds at least `at` + 8 bytes.
template <std::size_t N>
uint64_t SpillNumberAt(const std::array<char, N>& head, std::size_t at) {
  static_assert(N >= kSpillNumberBytes);
  uint64_t value = 0;
  for (std::size_t byte = 0; byte < kSpillNumberBytes; ++byte) {
    value |= uint64_t{static_cast<unsigned char>(head[at + byte])} << (8 * byte);
  }
  return value;
}

}  // namespace imarchive
