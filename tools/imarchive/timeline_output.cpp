#include "timeline_output.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "csv_writer.h"
#include "utc_time.h"

namespace imarchive {
namespace {

const std::vector<std::string> kFieldNames = {"datetime",  "timestamp_desc", "message",
                                              "sender",    "direction",      "partner",
                                              "local_user", "folder",        "source_file",
                                              "offset"};

std::vector<std::string> Cells(const TimelineEntry& entry) {
  return {IsoUtcTime(entry.time), entry.timestampDesc, entry.message,    entry.sender,
          entry.direction,        entry.partner,       entry.localUser,  entry.folderKind,
          entry.sourceFile,       std::to_string(entry.offset)};
}

void WriteJsonLine(std::ostream& out, const TimelineEntry& entry) {
  nlohmann::ordered_json line;
  const std::vector<std::string> cells = Cells(entry);
  for (std::size_t i = 0; i + 1 < kFieldNames.size(); ++i) line[kFieldNames[i]] = cells[i];
  line[kFieldNames.back()] = entry.offset;
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace

void WriteTimeline(std::ostream& out, TimelineFormat format,
                   std::span<const TimelineEntry> entries) {
  if (format == TimelineFormat::Csv) {
    WriteCsvRow(out, kFieldNames);
    for (const TimelineEntry& entry : entries) WriteCsvRow(out, Cells(entry));
    return;
  }
  for (const TimelineEntry& entry : entries) WriteJsonLine(out, entry);
}

}  // namespace imarchive
