#include "timeline_output.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "utc_time.h"

namespace imarchive {
namespace {

const std::vector<std::string> kFieldNames = {
    "datetime", "timestamp_desc", "message", "sender",      "direction",
    "partner",  "local_user",     "folder",  "source_file", "offset"};

std::vector<std::string> Cells(const TimelineEntry& entry, const TimelineArchive& archive) {
  return {IsoUtcTime(entry.time),
          std::string(entry.timestampDesc),
          entry.message,
          entry.sender,
          std::string(entry.direction),
          archive.partner,
          archive.localUser,
          archive.folderKind,
          archive.sourceFile,
          std::to_string(entry.offset)};
}

void WriteJsonLine(std::ostream& out, const std::vector<std::string>& cells,
                   const TimelineEntry& entry) {
  nlohmann::ordered_json line;
  for (std::size_t i = 0; i + 1 < kFieldNames.size(); ++i) line[kFieldNames[i]] = cells[i];
  line[kFieldNames.back()] = entry.offset;
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace

void WriteTimeline(std::ostream& out, TimelineFormat format, const Timeline& timeline) {
  if (format == TimelineFormat::Csv) WriteCsvRow(out, kFieldNames);
  for (const TimelineEntry& entry : timeline.entries) {
    const std::vector<std::string> cells = Cells(entry, timeline.archives.at(entry.archive));
    if (format == TimelineFormat::Csv) {
      WriteCsvRow(out, cells);
    } else {
      WriteJsonLine(out, cells, entry);
    }
  }
}

}  // namespace imarchive
