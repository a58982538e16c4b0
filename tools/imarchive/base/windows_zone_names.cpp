// SPDX-License-Identifier: Apache-2.0
#include "base/windows_zone_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>

namespace imarchive {
namespace {

struct WindowsZone {
  std::string_view windows;
  std::string_view iana;
};

// Sorted by the Windows name, as the generator writes it.
constexpr WindowsZone kWindowsZones[] = {
#include "windows_zone_table.inc"
};

int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::optional<std::string_view> IanaNameOfWindowsZone(std::string_view name) {
  const auto found = std::lower_bound(std::begin(kWindowsZones), std::end(kWindowsZones), name,
                                      [](const WindowsZone& zone, std::string_view key) {
                                        return CompareIgnoringAsciiCase(zone.windows, key) < 0;
                                      });
  if (found == std::end(kWindowsZones) || CompareIgnoringAsciiCase(found->windows, name) != 0) {
    return std::nullopt;
  }
  return found->iana;
}

}  // namespace imarchive
