// SPDX-License-Identifier: Apache-2.0
#include "base/windows_zone_names.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/ascii_case.h"

namespace imarchive {
namespace {

// Looks a Windows zone name up by binary search in a table fixed at compile time, so its rows must
// stand in the order CompareIgnoringAsciiCase gives.
struct WindowsZone {
  std::string_view windows;
  std::string_view iana;
};

// Sorted by the Windows name, as the generator writes it.
constexpr WindowsZone kWindowsZones[] = {
#include "windows_zone_table.inc"
};

}  // namespace

std::optional<std::string_view> IanaNameOfWindowsZone(std::string_view name) {
  const auto found = std::lower_bound(std::begin(kWindowsZones), std::end(kWindowsZones), name,
                                      [](const WindowsZone& zone, std::string_view key) {
                                        return CompareIgnoringAsciiCase(zone.windows, key) < 0;
                                      });
  // lower_bound stops at the first row not less than the name, which may be another zone or the
  // end, so equality is checked too.
  if (found == std::end(kWindowsZones) || CompareIgnoringAsciiCase(found->windows, name) != 0) {
    return std::nullopt;
  }
  return found->iana;
}

}  // namespace imarchive
