// SPDX-License-Identifier: Apache-2.0
// What batch records of each archive it reads, from one opening of the file: its check (size,
// SHA-256, records, anomalies) and its modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/byte_source.h"
#include "base/expected.h"
#include "evidence/archive_check.h"
#include "evidence/damage_recovery.h"
#include "platform/file_system.h"

namespace imarchive {

struct FileTime {
  int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
  uint32_t nanoseconds = 0;
};

// ISO 8601 in UTC: "2026-12-23T14:21:43Z", with ".123456789" before the Z when the time has
// nanoseconds.
std::string IsoUtcTimestamp(const FileTime& time);

struct InputEvidence {
  ArchiveCheck check;  // with the damage, and what lies behind it, named (damage_recovery.h)
  FileTime modified;
  // The whole records behind a damaged record, for the filter to read, when they are to be
  // recovered and there are any.
  std::optional<DamageRecovery> recovery;
};

// The evidence of the archive whose bytes are `bytes` (called `name` in messages, named
// `naming`, modified at `modified`), read at the offsets they lie at, so that the filter reads
// the same bytes from their start. The whole records behind a damaged record are looked for
// either way, so that the damage's sentence says what lies behind it; `past` says whether they
// are to be read. A failure ("cannot read NAME: reason") when reading them failed.
Expected<InputEvidence> ReadInputEvidence(const ByteSource& bytes, const FileTime& modified,
                                          const ArchiveNaming& naming, const std::string& name,
                                          PastDamage past, Hashing hashing = Hashing::Hash);

}  // namespace imarchive
