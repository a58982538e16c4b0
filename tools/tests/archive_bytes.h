// SPDX-License-Identifier: Apache-2.0
// Archives put together from pieces, for the tables of damaged archives: a sound archive with
// bytes behind it, or cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imarchive::testing {

inline std::vector<uint8_t> Joined(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The first `keep` bytes of `bytes`.
inline std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

}  // namespace imarchive::testing
