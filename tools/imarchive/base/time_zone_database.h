// SPDX-License-Identifier: Apache-2.0
// Where the date library finds the tz database. On Linux it reads the system's compiled
// database (/usr/share/zoneinfo, Debian's tzdata) and nothing needs saying. Windows has no
// IANA database, so the Windows program carries the text form of one in the folder "tzdata"
// beside imarchive.exe (with CLDR's table that maps Windows zone names to IANA names), and the
// library must be pointed at it before it first looks a zone up.
#pragma once

#include "base/expected.h"

namespace imarchive {

// Points the date library at the tz database this program uses; call it once at start-up,
// before any zone is looked up and before other threads start. On Windows the database is read
// there and then (some tens of milliseconds), so that a fault in it is named at once. Fails,
// with one sentence naming the folder, when the folder is missing, its path cannot be opened by the
// library, or a line of it cannot be read; zones are then unknown or incomplete, and the program
// should not show times in them.
Status UseProgramTimeZoneDatabase();

}  // namespace imarchive
