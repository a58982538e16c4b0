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

constexpr const char* kLocalTimeField = "local_datetime";

std::string LocalTime(const TimelineEntry& entry, const DisplayZone& zone) {
  return entry.timed ? zone.LocalText(entry.time) : std::string();
}

void WriteJsonLine(std::ostream& out, const std::vector<std::string>& cells,
                   const TimelineEntry& entry, const DisplayZone* zone) {
  nlohmann::ordered_json line;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (i == kOffsetField) {
      line[kFieldNames[i]] = entry.offset;
    } else {
      line[kFieldNames[i]] = cells[i];
    }
    if (i == 0 && zone != nullptr) line[kLocalTimeField] = LocalTime(entry, *zone);
  }
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace

void WriteTimeline(std::ostream& out, TimelineFormat format, const Timeline& timeline,
                   CsvStyle csvStyle, const DisplayZone* zone) {
  if (format == TimelineFormat::Csv) {
    std::vector<std::string> names = kFieldNames;
    if (zone != nullptr) names.insert(names.begin() + 1, kLocalTimeField);
    WriteCsvRow(out, names, csvStyle);
  }
  for (const TimelineEntry& entry : timeline.entries) {
    std::vector<std::string> cells = Cells(entry, timeline.archives.at(entry.archive));
    if (format == TimelineFormat::Csv) {
      if (zone != nullptr) cells.insert(cells.begin() + 1, LocalTime(entry, *zone));
      WriteCsvRow(out, cells, csvStyle);
    } else {
      WriteJsonLine(out, cells, entry, zone);
    }
  }
}

}  // namespace imarchive
