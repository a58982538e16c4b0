// SPDX-License-Identifier: Apache-2.0
// Timeline entries in the two forms timeline tools import as they are: JSON Lines (one JSON
// object per line) and CSV with a header row; and as a spreadsheet (xlsx), the CSV's columns
// with their types (the times as dates, the offset a number, everything else text). All carry
// the same fields, in this order:
//
//   datetime        ISO 8601 UTC, "2007-03-15T13:05:09Z"; empty for an anomaly row without
//                   a whole record header
//   timestamp_desc  Message Sent, Message Received, Offline Message Sent, Offline Message
//                   Received, Conference Message, Conference Join, Conference Leave, Archive
//                   Anomaly
//   message         the text after the timestamp; for an event the member and what they did;
//                   for an anomaly row its sentence
//   sender, direction (sent, received, conference), partner, local_user, folder
//   source_file     relative to the profile, or the archive's file name
//   offset          of the record in source_file, in bytes (a number in JSON)
//   sha256          of source_file
//   anomaly         the anomaly kinds of the row's record ("body-cut"), separated by spaces;
//                   empty when it has none (in JSON too: the field is always there)
//   recovered       true for a record read behind a damaged one (reading/past_damage.h), not
//                   by the filter's reading of the archive; false otherwise (a JSON boolean)
//   damaged         true for a row of the filter's own reading read from a damaged record: its
//                   text is not (or not all) its record's own and may hold the bytes of the
//                   records recovered behind it (evidence/damage_recovery.h); a JSON boolean
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/byte_store.h"
#include "base/expected.h"
#include "base/time_zone.h"
#include "outputs/csv_writer.h"
#include "outputs/output_formats.h"
#include "outputs/xlsx_workbook.h"
#include "reading/timeline_reader.h"

namespace imarchive {

enum class TimelineFormat { JsonLines, Csv, Xlsx };

inline constexpr OfferedFormat<TimelineFormat> kTimelineFormats[] = {
    {FormatId::Csv, TimelineFormat::Csv},
    {FormatId::JsonLines, TimelineFormat::JsonLines},
    {FormatId::Xlsx, TimelineFormat::Xlsx}};

// How rows are written. With a `zone`, a "local_datetime" field in that zone follows the UTC
// "datetime".
struct TimelineStyle {
  TimelineFormat format = TimelineFormat::JsonLines;
  CsvStyle csv;
  const DisplayZone* zone = nullptr;
  // The archives lie in a disk image: each row also names where (the image columns).
  bool image = false;
};

// The columns of the spreadsheet, in the CSV's order, with their types.
std::vector<SheetColumn> TimelineSheetColumns(const TimelineStyle& style);

// What comes before the rows: the CSV header row; nothing in JSON Lines, nor in a spreadsheet,
// whose header row is its columns'.
void WriteTimelineHeader(std::ostream& out, const TimelineStyle& style);
// Appends the row of `entry`, of `archive`, with its line end, to `line` (for a spreadsheet,
// the line sheet_rows.h takes).
void AppendTimelineRow(std::string& line, const TimelineEntry& entry,
                       const TimelineArchive& archive, const TimelineStyle& style);

// The JSON Lines or CSV row of an entry whose text is longer than an entry holds
// (`entry.longMessage`), with its line end, appended to `out` as AppendTimelineRow would write it,
// its text read from the store a piece at a time. A failure when the store cannot be read or `out`
// written.
Status AppendLongTimelineRow(ByteStore& out, const TimelineEntry& entry,
                             const TimelineArchive& archive, const TimelineStyle& style);

// The header and every entry of `timeline`, in the order they are.
void WriteTimeline(std::ostream& out, TimelineFormat format, const Timeline& timeline,
                   CsvStyle csvStyle = {}, const DisplayZone* zone = nullptr);

}  // namespace imarchive
