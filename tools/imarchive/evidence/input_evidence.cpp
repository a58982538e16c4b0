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

Expected<Handle> OpenNamedArchive(const std::filesystem::path& path) {
  std::error_code failure;
  Handle file = OpenInput(path, true, failure);
  if (!file.valid()) return Failure("cannot open " + TextOf(path) + ": " + ErrorText(failure));
  return file;
}

Expected<InputEvidence> ReadInputEvidence(int descriptor, const ArchiveNaming& naming,
                                          const std::string& name, PastDamage past,
                                          Hashing hashing) {
  std::error_code failure;
  const std::optional<OpenFileFacts> facts = FactsOf(descriptor, failure);
  if (!facts) {
    return Failure("cannot read " + name + ": " + ErrorText(failure));
  }
  // Worded as the host words a file it cannot open as an archive.
  if (facts->kind == EntryKind::Folder) {
    return Failure("cannot open " + name + ": " +
                   ErrorText(std::make_error_code(std::errc::is_a_directory)));
  }
  if (facts->kind != EntryKind::Regular) {
    return Failure("cannot open " + name + ": not a regular file");
  }
  if (!Rewind(descriptor, failure)) {
    return Failure("cannot read " + name + ": " + ErrorText(failure));
  }
  Expected<ArchiveCheck> check = CheckArchive(descriptor, naming, name, hashing);
  if (!check) return check.TakeFailure();
  if (!Rewind(descriptor, failure)) {
    return Failure("cannot read " + name + ": " + ErrorText(failure));
  }
  InputEvidence evidence;
  evidence.check = std::move(*check);
  Expected<std::optional<DamageRecovery>> behind =
      FindRecordsPastDamage(descriptor, evidence.check);
  if (!behind) return Failure("cannot read " + name + ": " + behind.Error());
  if (*behind) {
    NameDamage(evidence.check, **behind, past, naming);
    if (past == PastDamage::Recover) evidence.recovery = std::move(*behind);
  }
  evidence.modified = {facts->writtenSeconds, facts->writtenNanoseconds};
  return evidence;
}

}  // namespace imarchive
