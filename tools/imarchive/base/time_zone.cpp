// SPDX-License-Identifier: Apache-2.0
#include "base/time_zone.h"

#include <date/tz.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "base/time_zone_database.h"
#include "base/utc_time.h"
#include "base/windows_zone_names.h"

namespace imarchive {
namespace {

// A zone the TZ variable names: "Europe/Berlin" or ":Europe/Berlin".
const date::time_zone* ZoneOfEnvironment() {
  const char* variable = std::getenv("TZ");
  if (variable == nullptr || *variable == '\0') return nullptr;
  std::string_view name(variable);
  if (name.starts_with(':')) name.remove_prefix(1);
  try {
    return date::locate_zone(name);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

// The database is put in place once, when the first zone is asked for, so that a run that
// shows no local times never reads it. Nothing when it is in place, else the sentence naming
// what is wrong with it.
const std::optional<std::string>& DatabaseFault() {
  static const std::optional<std::string> fault = []() -> std::optional<std::string> {
    Status used = UseProgramTimeZoneDatabase();
    if (used) return std::nullopt;
    return used.TakeFailure().message;
  }();
  return fault;
}

date::sys_seconds SystemTime(int64_t seconds) {
  return date::sys_seconds{std::chrono::seconds{seconds}};
}

// UTC needs no rules, so it is shown even where the database is missing or cannot be read
// (the Windows tool without its tzdata folder).
constexpr const char* kUtcName = "UTC";
bool NamesUtc(const std::string& name) { return name == kUtcName || name == "Etc/UTC"; }

}  // namespace

Expected<DisplayZone> DisplayZone::Named(const std::string& name) {
  if (const std::optional<std::string>& fault = DatabaseFault()) {
    if (NamesUtc(name)) return DisplayZone(nullptr);
    return Failure(*fault);
  }
  try {
    if (name == kLocalZoneName) {
      const date::time_zone* fromEnvironment = ZoneOfEnvironment();
      return DisplayZone(fromEnvironment != nullptr ? fromEnvironment : date::current_zone());
    }
    if (const std::optional<std::string_view> iana = IanaNameOfWindowsZone(name)) {
      return DisplayZone(date::locate_zone(*iana));
    }
    return DisplayZone(date::locate_zone(name));
  } catch (const std::runtime_error&) {
    return Failure("the time zone \"" + name +
                   "\" is not in the time-zone database (give an IANA name such as "
                   "Europe/Berlin, a Windows name such as \"W. Europe Standard Time\", or local)");
  }
}

std::string DisplayZone::Name() const {
  return zone_ == nullptr ? std::string(kUtcName) : std::string(zone_->name());
}

std::string DisplayZone::LocalText(uint32_t secondsSince1970) const {
  if (zone_ == nullptr) return date::format("%FT%T+00:00", SystemTime(secondsSince1970));
  const date::zoned_seconds local(zone_, SystemTime(secondsSince1970));
  return date::format("%FT%T%Ez", local);
}

int64_t DisplayZone::LocalDayOf(uint32_t secondsSince1970) const {
  if (zone_ == nullptr) return UtcDayOf(secondsSince1970);
  const date::zoned_seconds local(zone_, SystemTime(secondsSince1970));
  return date::floor<date::days>(local.get_local_time()).time_since_epoch().count();
}

std::string DisplayZone::Abbreviation(uint32_t secondsSince1970) const {
  if (zone_ == nullptr) return kUtcName;
  return zone_->get_info(SystemTime(secondsSince1970)).abbrev;
}

int64_t DisplayZone::UtcOf(int64_t localSeconds) const {
  if (zone_ == nullptr) return localSeconds;
  const date::local_seconds local{std::chrono::seconds{localSeconds}};
  const date::local_info info = zone_->get_info(local);
  const date::sys_info& taken = info.first;  // the offset before a gap, the first of a fold
  return localSeconds - taken.offset.count();
}

}  // namespace imarchive
