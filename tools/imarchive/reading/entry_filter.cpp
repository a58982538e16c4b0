// SPDX-License-Identifier: Apache-2.0
#include "reading/entry_filter.h"

#include <date/date.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>

#include "base/ascii_case.h"
#include "evidence/profile_scan.h"

namespace imarchive {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// "Messages, Conferences or \"Mobile Messages\"", as a shell takes them.
std::string FolderNames() {
  std::string names;
  const std::size_t count = std::size(kArchiveFolderKinds);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    const std::string kind = kArchiveFolderKinds[i];
    names += kind.find(' ') == std::string::npos ? kind : "\"" + kind + "\"";
  }
  return names;
}

// The number of `digits` digits at `at` in `text`, if they are all digits.
std::optional<int> NumberAt(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  const char* first = text.data() + at;
  const auto [end, status] = std::from_chars(first, first + digits, value);
  if (status != std::errc() || end != first + digits) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> DashedDate(std::string_view text) {
  constexpr std::size_t kDigits = 8;  // YYYYMMDD
  if (text.size() != kDigits ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" +
         std::string(text.substr(6, 2));
}

namespace {

// Seconds since 1970 of the wall-clock reading `text` (YYYY-MM-DD, or with THH:MM or
// THH:MM:SS, 'T' or a space between); a date alone is its midnight, and `wholeDay` is set.
std::optional<int64_t> WallClockSeconds(std::string_view text, bool& wholeDay) {
  constexpr std::size_t kDateLength = 10;     // YYYY-MM-DD
  constexpr std::size_t kMinutesLength = 16;  // YYYY-MM-DDTHH:MM
  constexpr std::size_t kSecondsLength = 19;  // YYYY-MM-DDTHH:MM:SS
  if (text.size() != kDateLength && text.size() != kMinutesLength &&
      text.size() != kSecondsLength) {
    return std::nullopt;
  }
  const std::optional<int> year = NumberAt(text, 0, 4);
  const std::optional<int> month = NumberAt(text, 5, 2);
  const std::optional<int> day = NumberAt(text, 8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                 date::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok()) return std::nullopt;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  wholeDay = text.size() == kDateLength;
  if (!wholeDay) {
    const std::optional<int> h = NumberAt(text, 11, 2);
    const std::optional<int> m = NumberAt(text, 14, 2);
    const std::optional<int> s = text.size() == kSecondsLength ? NumberAt(text, 17, 2) : 0;
    if ((text[10] != 'T' && text[10] != ' ') || text[13] != ':' || !h || !m || !s ||
        (text.size() == kSecondsLength && text[16] != ':') || *h > 23 || *m > 59 || *s > 59) {
      return std::nullopt;
    }
    hours = *h;
    minutes = *m;
    seconds = *s;
  }
  const auto moment = date::sys_days(ymd) + std::chrono::hours{hours} +
                      std::chrono::minutes{minutes} + std::chrono::seconds{seconds};
  return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

Expected<int64_t> UtcSecondsOf(const std::string& text, const DisplayZone* zone, bool endOfDay) {
  bool wholeDay = false;
  std::string reading = text;
  const bool utcGiven = !reading.empty() && (reading.back() == 'Z' || reading.back() == 'z');
  if (utcGiven) reading.pop_back();
  // A date as archive names and --date write it, YYYYMMDD, is the same day as YYYY-MM-DD.
  if (const std::optional<std::string> dashed = DashedDate(reading)) reading = *dashed;
  std::optional<int64_t> seconds = WallClockSeconds(reading, wholeDay);
  if (!seconds) {
    return Failure("\"" + text +
                   "\" is not a date: give YYYY-MM-DD (or YYYYMMDD), YYYY-MM-DDTHH:MM or "
                   "YYYY-MM-DDTHH:MM:SS");
  }
  if (wholeDay && endOfDay) *seconds += kSecondsPerDay - 1;
  if (zone != nullptr && !utcGiven) return zone->UtcOf(*seconds);
  return *seconds;
}

}  // namespace

bool EntryFilter::Empty() const {
  return partner.empty() && sender.empty() && folder.empty() && !since && !until;
}

bool EntryFilter::MatchesArchive(const std::string& archivePartner,
                                 const std::string& archiveFolder) const {
  return (partner.empty() || archivePartner == partner) &&
         (folder.empty() || SameIgnoringAsciiCase(archiveFolder, folder));
}

bool EntryFilter::MatchesEntry(const std::string& entrySender, int64_t time) const {
  return (sender.empty() || entrySender == sender) && (!since || time >= *since) &&
         (!until || time <= *until);
}

bool EntryFilter::MatchesDay(int64_t day) const {
  const int64_t first = day * kSecondsPerDay;
  const int64_t last = first + kSecondsPerDay - 1;
  return (!since || last >= *since) && (!until || first <= *until);
}

std::string EntryFilter::Description() const {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (!partner.empty()) add("partner " + partner);
  if (!sender.empty()) add("sender " + sender);
  if (!folder.empty()) add("folder " + folder);
  const auto utc = [](int64_t seconds) {
    return date::format("%FT%TZ", date::sys_seconds{std::chrono::seconds{seconds}});
  };
  if (since) add("since " + utc(*since));
  if (until) add("until " + utc(*until));
  return text.empty() ? "none" : text;
}

Expected<EntryFilter> FilterOf(const FilterOptions& options, const DisplayZone* zone) {
  EntryFilter filter;
  filter.partner = options.partner;
  filter.sender = options.sender;
  if (!options.folder.empty()) {
    const auto known = std::ranges::find_if(kArchiveFolderKinds, [&](const char* kind) {
      return SameIgnoringAsciiCase(kind, options.folder);
    });
    if (known == std::end(kArchiveFolderKinds)) {
      return Failure("--folder " + options.folder + " names no archive folder: give " +
                     FolderNames());
    }
    filter.folder = *known;
  }
  if (!options.since.empty()) {
    Expected<int64_t> since = UtcSecondsOf(options.since, zone, false);
    if (!since) return since.TakeFailure();
    filter.since = *since;
  }
  if (!options.until.empty()) {
    Expected<int64_t> until = UtcSecondsOf(options.until, zone, true);
    if (!until) return until.TakeFailure();
    filter.until = *until;
  }
  if (filter.since && filter.until && *filter.since > *filter.until) {
    return Failure("--since " + options.since + " is after --until " + options.until +
                   ": no time lies between them");
  }
  return filter;
}

std::optional<int64_t> FileDayOf(const std::string& fileName) {
  constexpr std::size_t kDateDigits = 8;
  const std::optional<int> year = NumberAt(fileName, 0, 4);
  const std::optional<int> month = NumberAt(fileName, 4, 2);
  const std::optional<int> day = NumberAt(fileName, 6, 2);
  if (fileName.size() < kDateDigits || !year || !month || !day) return std::nullopt;
  const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                 date::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days(ymd).time_since_epoch().count();
}

std::string FileDateText(const std::string& fileName) {
  const std::optional<int64_t> day = FileDayOf(fileName);
  if (!day) return {};
  return date::format("%F", date::sys_days{date::days{*day}});
}

Expected<std::optional<DisplayZone>> ZoneOf(const std::string& zoneName) {
  if (zoneName.empty()) return std::optional<DisplayZone>();
  Expected<DisplayZone> zone = DisplayZone::Named(zoneName);
  if (!zone) return zone.TakeFailure();
  return std::optional<DisplayZone>(std::move(*zone));
}

Expected<EntryFilter> FilterAndZoneOf(const FilterOptions& options, const std::string& zoneName,
                                      std::optional<DisplayZone>& zone) {
  Expected<std::optional<DisplayZone>> named = ZoneOf(zoneName);
  if (!named) return named.TakeFailure();
  zone = std::move(*named);
  return FilterOf(options, zone ? &*zone : nullptr);
}

}  // namespace imarchive
