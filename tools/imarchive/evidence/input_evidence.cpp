// SPDX-License-Identifier: Apache-2.0
#include "evidence/input_evidence.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace imarchive {

namespace {
constexpr uint32_t kNanosecondsPerSecond = 1'000'000'000;
}  // namespace

std::string IsoUtcTimestamp(const FileTime& time) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{time.seconds}};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{moment - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()},
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string iso = text;
  if (time.nanoseconds != 0 && time.nanoseconds < kNanosecondsPerSecond) {
    std::snprintf(text, sizeof text, ".%09u", time.nanoseconds);
    iso += text;
  }
  return iso + "Z";
}

Expected<InputEvidence> ReadInputEvidence(const ByteSource& bytes, const FileTime& modified,
                                          const ArchiveNaming& naming, const std::string& name,
                                          PastDamage past, Hashing hashing) {
  Expected<ArchiveCheck> check = CheckArchive(bytes, naming, hashing);
  if (!check) return check.TakeFailure();
  InputEvidence evidence;
  evidence.check = std::move(*check);
  Expected<std::optional<DamageRecovery>> behind = FindRecordsPastDamage(bytes, evidence.check);
  if (!behind) return Failure("cannot read " + name + ": " + behind.Error());
  if (*behind) {
    NameDamage(evidence.check, **behind, past, naming);
    if (past == PastDamage::Recover) evidence.recovery = std::move(*behind);
  }
  evidence.modified = modified;
  return evidence;
}

}  // namespace imarchive
