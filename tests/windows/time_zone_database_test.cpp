// SPDX-License-Identifier: Apache-2.0
// The tz database the Windows tool carries beside itself, read through the tool's own zone
// code. The expected figures are those the Linux build gives (Debian's date library over
// /usr/share/zoneinfo), around the 2024 daylight-saving changes.
#include "base/time_zone_database.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/time_zone.h"

namespace {

class TimeZoneDatabase : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const imarchive::Status used = imarchive::UseProgramTimeZoneDatabase();
    ASSERT_TRUE(used) << used.Error();
  }

  static imarchive::DisplayZone Zone(const std::string& name) {
    imarchive::Expected<imarchive::DisplayZone> zone = imarchive::DisplayZone::Named(name);
    if (!zone) {
      ADD_FAILURE() << zone.Error();
      return *imarchive::DisplayZone::Named("UTC");
    }
    return std::move(*zone);
  }
};

TEST_F(TimeZoneDatabase, UtcSecondsReadAsTheLinuxBuildReadsThem) {
  struct Case {
    const char* zone;
    uint32_t utc;
    const char* localText;
    const char* abbreviation;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1711846799, "2024-03-31T01:59:59+01:00", "CET"},
      {"Europe/Berlin", 1711846800, "2024-03-31T03:00:00+02:00", "CEST"},
      {"Europe/Berlin", 1729990799, "2024-10-27T02:59:59+02:00", "CEST"},
      {"Europe/Berlin", 1729990800, "2024-10-27T02:00:00+01:00", "CET"},
      {"America/New_York", 1710053999, "2024-03-10T01:59:59-05:00", "EST"},
      {"America/New_York", 1710054000, "2024-03-10T03:00:00-04:00", "EDT"},
      {"America/New_York", 1730613599, "2024-11-03T01:59:59-04:00", "EDT"},
      {"America/New_York", 1730613600, "2024-11-03T01:00:00-05:00", "EST"},
      // A zone whose abbreviation the database writes as its offset ("%z").
      {"America/Sao_Paulo", 1729990800, "2024-10-26T22:00:00-03:00", "-03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
    const imarchive::DisplayZone zone = Zone(c.zone);
    EXPECT_EQ(zone.Name(), c.zone);
    EXPECT_EQ(zone.LocalText(c.utc), c.localText);
    EXPECT_EQ(zone.Abbreviation(c.utc), c.abbreviation);
  }
}

TEST_F(TimeZoneDatabase, SkippedAndRepeatedReadingsResolveAsOnLinux) {
  struct Case {
    const char* zone;
    int64_t localSeconds;
    int64_t utc;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1711852200, 1711848600},     // 2024-03-31 02:30, skipped: +01:00
      {"Europe/Berlin", 1729996200, 1729989000},     // 2024-10-27 02:30, twice: the first
      {"America/New_York", 1710037800, 1710055800},  // 2024-03-10 02:30, skipped: -05:00
      {"America/New_York", 1730597400, 1730611800},  // 2024-11-03 01:30, twice: the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.localSeconds));
    EXPECT_EQ(Zone(c.zone).UtcOf(c.localSeconds), c.utc);
  }
}

// "local" on Windows maps the system's zone name to an IANA zone with windowsZones.xml.
TEST_F(TimeZoneDatabase, ThisSystemsZoneIsFoundThroughTheWindowsNameTable) {
  const date::time_zone* current = nullptr;
  ASSERT_NO_THROW(current = date::current_zone());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(date::locate_zone(current->name()), current);
}

TEST_F(TimeZoneDatabase, UnknownZoneIsRefusedWithItsName) {
  const imarchive::Expected<imarchive::DisplayZone> zone =
      imarchive::DisplayZone::Named("Europe/Atlantis");
  EXPECT_FALSE(zone);
  EXPECT_NE(zone.Error().find("Europe/Atlantis"), std::string::npos) << zone.Error();
}

// Run by the fault tests, each in a copy of this program whose folder has a broken tz database
// or none, with the words the fault must be named by in IMFILTER_EXPECTED_TZ_FAULT.
TEST(TimeZoneDatabaseFault, IsNamedAtStartUp) {
  const char* expected = std::getenv("IMFILTER_EXPECTED_TZ_FAULT");
  if (expected == nullptr) GTEST_SKIP() << "run by the fault tests only";
  const imarchive::Status used = imarchive::UseProgramTimeZoneDatabase();
  EXPECT_FALSE(used);
  EXPECT_NE(used.Error().find(expected), std::string::npos) << used.Error();
}

// UTC needs no database: it is shown still, and every other zone is refused with the fault.
TEST(TimeZoneDatabaseFault, LeavesUtcAndRefusesEveryOtherZone) {
  const char* expected = std::getenv("IMFILTER_EXPECTED_TZ_FAULT");
  if (expected == nullptr) GTEST_SKIP() << "run by the fault tests only";
  struct Case {
    const char* zone;
    bool given;
  };
  const Case cases[] = {
      {"UTC", true}, {"Etc/UTC", true}, {"Europe/Berlin", false}, {"local", false}, {"utc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const imarchive::Expected<imarchive::DisplayZone> zone = imarchive::DisplayZone::Named(c.zone);
    ASSERT_EQ(zone.HasValue(), c.given) << zone.Error();
    if (!c.given) {
      EXPECT_NE(zone.Error().find(expected), std::string::npos) << zone.Error();
      continue;
    }
    EXPECT_EQ(zone->Name(), "UTC");
    EXPECT_EQ(zone->LocalText(1173949925), "2007-03-15T09:12:05+00:00");
    EXPECT_EQ(zone->Abbreviation(1173949925), "UTC");
    EXPECT_EQ(zone->UtcOf(1173949925), 1173949925);
  }
}

}  // namespace
