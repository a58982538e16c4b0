// SPDX-License-Identifier: Apache-2.0
// ASCII case folding: only 'A' to 'Z' fold to 'a' to 'z', whatever the locale, so that a
// format name, a folder name or a file ending compares the same on every machine and no byte
// of UTF-8 (or of a name that is not UTF-8) is ever changed.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace imarchive {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII capitals in lower case.
inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), AsciiLower);
  return lowered;
}

constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Below 0, 0 or above 0 as `a` sorts before, with or after `b` once both are folded, byte by
// byte as unsigned values.
constexpr int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         SameIgnoringAsciiCase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace imarchive
