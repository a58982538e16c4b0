#include "timeline_output.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "utc_time.h"

namespace imarchive {
namespace {

const std::vector<std::string> kFieldNames = {
    "datetime",   "timestamp_desc", "message",     "sender", "direction", "partner",
    "local_user", "folder",         "source_file", "offset", "sha256",    "anomaly"};
constexpr std::size_t kOffsetField = 9;  // a number in JSON, the others are strings

std::vector<std::string> Cells(const TimelineEntry& entry, const TimelineArchive& archive) {
  return {entry.timed ? IsoUtcTime(entry.time) : std::string(),
          std::string(entry.timestampDesc),
          entry.message,
          entry.sender,
          std::string(entry.direction),
          archive.partner,
          archive.localUser,
          archive.folderKind,
          archive.sourceFile,
          std::to_string(entry.offset),
          archive.sha256,
          entry.anomaly};
}

void WriteJsonLine(std::ostream& out, const std::vector<std::string>& cells,
                   const TimelineEntry& entry) {
  nlohmann::ordered_json line;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (i == kOffsetField) {
      line[kFieldNames[i]] = entry.offset;
    } else {
      line[kFieldNames[i]] = cells[i];
    }
  }
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace

void WriteTimeline(std::ostream& out, TimelineFormat format, const Timeline& timeline,
                   CsvStyle csvStyle) {
  if (format == TimelineFormat::Csv) WriteCsvRow(out, kFieldNames, csvStyle);
  for (const TimelineEntry& entry : timeline.entries) {
    const std::vector<std::string> cells = Cells(entry, timeline.archives.at(entry.archive));
    if (format == TimelineFormat::Csv) {
      WriteCsvRow(out, cells, csvStyle);
    } else {
      WriteJsonLine(out, cells, entry);
    }
  }
}

}  // namespace imarchive
