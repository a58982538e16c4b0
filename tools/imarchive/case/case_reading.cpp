// SPDX-License-Identifier: Apache-2.0
#include "case/case_reading.h"

#include <nlohmann/json.hpp>

#include "base/path_text.h"
#include "reading/entry_filter.h"
#include "reading/timeline_reader.h"

namespace imarchive {

CaseSource SourceFacts(const std::string& profileKey, const FoundArchive& archive,
                       const FileDigest& digest) {
  CaseSource source;
  source.profile = profileKey;
  source.path = PathText(archive.relative);
  source.folder = archive.folderKind;
  source.fileDate = FileDateText(archive.relative.filename().string());
  source.size = digest.size;
  source.sha256 = digest.sha256;
  source.modified = digest.modified;
  return source;
}

imfilter::host::ConversionOutcome ReadCaseArchive(const std::filesystem::path& path,
                                                  CaseSource& source,
                                                  std::vector<CaseMessage>& messages) {
  Timeline timeline;
  const TimelineSource reading{
      path, source.path, source.folder, std::nullopt, NamingOf(path.filename().string()), {}, {}};
  imfilter::host::ConversionOutcome outcome = ReadTimeline(reading, timeline);
  std::vector<std::string> anomalies = outcome.warnings;
  if (!outcome.converted) {
    anomalies.push_back(outcome.error);
  } else {
    const TimelineArchive& archive = timeline.archives.front();
    source.partner = archive.partner;
    source.localUser = archive.localUser;
    if (archive.sha256 != source.sha256) {
      anomalies.push_back("The file changed while it was read: its SHA-256 was " + source.sha256 +
                          " and then " + archive.sha256 + ".");
    }
  }
  for (TimelineEntry& entry : timeline.entries) {
    // An anomaly row (no direction) carries the check's sentence; a message the kinds of its
    // record's anomalies.
    if (entry.direction.empty()) {
      anomalies.push_back(entry.message);
      continue;
    }
    if (!entry.anomaly.empty()) {
      anomalies.push_back("The record at offset " + std::to_string(entry.offset) + ": " +
                          entry.anomaly + ".");
    }
    messages.push_back({static_cast<int64_t>(entry.offset), entry.time,
                        std::string(entry.timestampDesc), std::string(entry.direction),
                        std::move(entry.sender), std::move(entry.message)});
  }
  source.anomalies =
      nlohmann::json(anomalies).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return outcome;
}

}  // namespace imarchive
