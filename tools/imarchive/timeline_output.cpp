/*
 * Turns timeline entries into CSV rows or JSON lines. Both formats take their cells from one list
 * in the order of the field names, so a header and its rows line up as long as they are written
 * with the same style. A display zone adds the local time right behind the UTC time. WriteTimeline
 * writes a whole timeline, while the header and row functions let a caller do the same piece by
 * piece, header first.
 */
#include "timeline_output.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "utc_time.h"

namespace imarchive {
namespace {

// The order is shared with Cells and kOffsetField: a name added here needs its cell at the same
// place there.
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

void AppendJsonLine(std::string& text, const std::vector<std::string>& cells,
                    const TimelineEntry& entry, const DisplayZone* zone) {
  // ordered_json keeps the fields in the order they are set; plain json would sort them by name.
  nlohmann::ordered_json line;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (i == kOffsetField) {
      line[kFieldNames[i]] = entry.offset;
    } else {
      line[kFieldNames[i]] = cells[i];
    }
    if (i == 0 && zone != nullptr) line[kLocalTimeField] = LocalTime(entry, *zone);
  }
  // The indent of -1 keeps the object on one line, and replace turns invalid UTF-8 into U+FFFD
  // where the default handler would throw.
  text += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '\n';
}

}  // namespace

void WriteTimelineHeader(std::ostream& out, const TimelineStyle& style) {
  if (style.format != TimelineFormat::Csv) return;
  std::vector<std::string> names = kFieldNames;
  if (style.zone != nullptr) names.insert(names.begin() + 1, kLocalTimeField);
  WriteCsvRow(out, names, style.csv);
}

// Appends to `line` without clearing it, so a caller can gather several rows or must clear it
// between them.
void AppendTimelineRow(std::string& line, const TimelineEntry& entry,
                       const TimelineArchive& archive, const TimelineStyle& style) {
  std::vector<std::string> cells = Cells(entry, archive);
  if (style.format == TimelineFormat::Csv) {
    if (style.zone != nullptr) cells.insert(cells.begin() + 1, LocalTime(entry, *style.zone));
    AppendCsvRow(line, cells, style.csv);
  } else {
    AppendJsonLine(line, cells, entry, style.zone);
  }
}

void WriteTimeline(std::ostream& out, TimelineFormat format, const Timeline& timeline,
                   CsvStyle csvStyle, const DisplayZone* zone) {
  const TimelineStyle style{format, csvStyle, zone};
  WriteTimelineHeader(out, style);
  std::string line;
  for (const TimelineEntry& entry : timeline.entries) {
    line.clear();
    // An archive number outside the timeline's archives makes at() throw.
    AppendTimelineRow(line, entry, timeline.archives.at(entry.archive), style);
    out << line;
  }
}

}  // namespace imarchive
