// SPDX-License-Identifier: Apache-2.0
// One archive of a profile read for the case index or the report: its facts (size, SHA-256,
// modification time, partner, local user, file date, anomalies) and its messages and events,
// all through the timeline's reader, so that the text is the filter's own and each anomaly
// of the archive check is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "case/case_database.h"
#include "evidence/damage_recovery.h"
#include "evidence/file_digest.h"
#include "evidence/profile_scan.h"
#include "imfilter/host/filter_host.h"
#include "reading/timeline_reader.h"

namespace imarchive {

// The anomalies of a sound archive, as CaseSource::anomalies holds them.
inline constexpr const char* kNoAnomalies = "[]";

// The facts of `archive` of the profile the case names `profileKey` that come from its path
// and `digest`.
CaseSource SourceFacts(const std::string& profileKey, const FoundArchive& archive,
                       const FileDigest& digest);

// Where the content of `source` lies in its disk image when it lies there contiguous, as its
// origin (SourceFacts, the case's table source_origins) says; nothing for a source read from a
// folder, or one whose content is in pieces. A record's own offset there is
// ImageOffsetOf(ContentImageOffset(source), the record's offset).
std::optional<uint64_t> ContentImageOffset(const CaseSource& source);

// Where the messages read go a piece at a time, so that no more of an archive is held: each
// time the messages read reach `messages` or their text `textBytes`, `take` is given them and
// empties them. What is left at the end stays for the caller.
struct MessagePieces {
  std::size_t messages = 0;
  std::size_t textBytes = 0;
  std::function<void(std::vector<CaseMessage>&)> take;
};

// Reads the archive at `path` into `source` (partner, local user, anomalies) and `messages`,
// and, unless `past` says not to, the whole records behind a damaged record (each message
// marked recovered). An archive that cannot be read keeps the reason among its anomalies.
// `found` is the archive as the scan found it: a misnamed file is read with the naming it was
// found to have. When `image` is given (a profile in a disk image, which outlives the call),
// `found` is read from it instead and `path` only names it. With `pieces`, `messages` is to be
// empty, and is handed on in pieces as it is read; of an archive that cannot be read, the
// pieces handed on are to be dropped by their taker.
imfilter::host::ConversionOutcome ReadCaseArchive(
    const std::filesystem::path& path, CaseSource& source, std::vector<CaseMessage>& messages,
    PastDamage past, const ProfileContents* image = nullptr, const FoundArchive& found = {},
    const MessagePieces* pieces = nullptr);

// The reading ReadCaseArchive makes of the archive at `path` (`source` giving its path in the
// profile and its folder kind; `image` and `found` as there), for a caller that checks it first.
TimelineSource CaseReadingOf(const std::filesystem::path& path, const CaseSource& source,
                             PastDamage past, const ProfileContents* image = nullptr,
                             const FoundArchive& found = {});

// ReadCaseArchive of `reading` (CaseReadingOf), from `checked`: CheckSource of it, or why it
// failed.
imfilter::host::ConversionOutcome ReadCaseArchive(const TimelineSource& reading, CaseSource& source,
                                                  std::vector<CaseMessage>& messages,
                                                  Expected<CheckedSource> checked,
                                                  const MessagePieces* pieces = nullptr);

}  // namespace imarchive
