// SPDX-License-Identifier: Apache-2.0
// The export of a case's or a profile's conversations as RSMF files, for review platforms:
// one file per conversation (a local user's archives with one partner or room, over all their
// days) and range of days, each file holding every message and event of that range exactly
// once. Files are named LOCAL_USER/FOLDER/PARTNER/FIRST_DAY[_LAST_DAY].rsmf in the output
// folder, the days in the zone of the export.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "base/time_zone.h"
#include "case/report_document.h"
#include "outputs/output_formats.h"
#include "outputs/output_tree.h"

namespace imarchive {

// What export's --to takes.
enum class ExportFormat { Rsmf };

inline constexpr OfferedFormat<ExportFormat> kExportFormats[] = {
    {FormatId::Rsmf, ExportFormat::Rsmf}};

struct RsmfExportOptions {
  const DisplayZone* zone = nullptr;  // the times and days of the files; never null
  int days = 1;                       // the days one file covers at most, 1 or more
  // The custodian's name as a reviewer sees it; by default the local user's name.
  std::optional<std::string> custodian;
  std::string generator;  // the program and its version
};

struct RsmfExportTally {
  std::size_t files = 0;
  std::size_t events = 0;
};

// Writes the files of `conversations` (each an archive's messages in time order) into `tree`;
// fails on the first file that cannot be made or written, naming it.
Expected<RsmfExportTally> ExportRsmf(const std::vector<ReportConversation>& conversations,
                                     const RsmfExportOptions& options, const OutputTree& tree);

}  // namespace imarchive
