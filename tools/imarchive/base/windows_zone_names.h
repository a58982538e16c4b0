// SPDX-License-Identifier: Apache-2.0
// Windows names of time zones ("W. Europe Standard Time"), as a Windows examiner reads them in
// the system's settings, and the IANA zone CLDR's table maps each to for the world as a whole.
// The table is made from CLDR's windowsZones.xml when the program is built, so that both
// systems take the same names.
#pragma once

#include <optional>
#include <string_view>

namespace imarchive {

// The IANA name of the Windows zone `name` (in any letter case), or nothing.
std::optional<std::string_view> IanaNameOfWindowsZone(std::string_view name);

}  // namespace imarchive
