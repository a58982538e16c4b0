// SPDX-License-Identifier: Apache-2.0
#include "timeline/timeline_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utc_time.h"
#include "outputs/csv_writer.h"
#include "outputs/json_writer.h"
#include "outputs/sheet_rows.h"
#include "reading/entry_text.h"

namespace imarchive {
namespace {

const std::vector<std::string> kFieldNames = {
    "datetime", "timestamp_desc", "message", "sender", "direction", "partner",   "local_user",
    "folder",   "source_file",    "offset",  "sha256", "anomaly",   "recovered", "damaged"};
constexpr std::size_t kFieldCount = 14;
constexpr std::size_t kTimeField = 0;
constexpr std::size_t kOffsetField = 9;  // a number in JSON
// True or false in JSON; the others are strings.
constexpr std::size_t kRecoveredField = 12;
constexpr std::size_t kDamagedField = 13;
constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";
constexpr std::size_t kMessageField = 2;
constexpr const char* kLocalTimeField = "local_datetime";

// The JSON keys of the fields, in their order, each made once.
std::vector<JsonKey> JsonKeysOf(const std::vector<std::string>& names) {
  std::vector<JsonKey> keys;
  for (const std::string& name : names) keys.emplace_back(name);
  return keys;
}
const std::vector<JsonKey> kJsonKeys = JsonKeysOf(kFieldNames);
const JsonKey kLocalTimeKey(kLocalTimeField);

using FieldTexts = std::array<std::string_view, kFieldCount>;

// The columns of a timeline of a disk image, after the others: where each row's archive lay,
// named as the manifest names them, and the row's own offset in the image where the archive's
// content is contiguous there.
const std::vector<std::string> kImageFieldNames = {
    "allocation",          "image", "image_sha256",  "volume", "volume_start", "file_system",
    "path_in_file_system", "entry", kImageOffsetName};
constexpr std::size_t kImageOffsetField = 8;

std::vector<ProvenanceField> ImageFieldsOf(const TimelineEntry& entry,
                                           const TimelineArchive& archive) {
  std::vector<ProvenanceField> fields;
  std::vector<ProvenanceField> given;
  if (archive.origin) given = ProvenanceOf(*archive.origin);
  for (std::size_t i = 0; i < kImageFieldNames.size(); ++i) {
    const auto found = std::ranges::find_if(
        given, [&](const ProvenanceField& field) { return field.name == kImageFieldNames[i]; });
    ProvenanceField field{kImageFieldNames[i].c_str(), {}, std::nullopt};
    if (i == kImageOffsetField) {
      if (archive.origin) {
        field.number = ImageOffsetOf(archive.origin->contiguousOffset, entry.offset);
        if (field.number) field.value = std::to_string(*field.number);
      }
    } else if (found != given.end()) {
      field = *found;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// The fields of a row; `datetime` and `offset` hold the texts of those two fields.
FieldTexts FieldsOf(const TimelineEntry& entry, const TimelineArchive& archive,
                    const std::string& datetime, const std::string& offset) {
  return {datetime,
          entry.timestampDesc,
          entry.message,
          entry.sender,
          entry.direction,
          archive.partner,
          archive.localUser,
          archive.folderKind,
          archive.sourceFile,
          offset,
          archive.sha256,
          entry.anomaly,
          entry.recovered ? kTrue : kFalse,
          entry.damaged ? kTrue : kFalse};
}

std::string DatetimeOf(const TimelineEntry& entry) {
  return entry.timed ? IsoUtcTime(entry.time) : std::string();
}

std::string LocalTime(const TimelineEntry& entry, const DisplayZone& zone) {
  return entry.timed ? zone.LocalText(entry.time) : std::string();
}

// What a row of an entry shows in every format: its fields, its local time when the timeline
// has a zone and the image's fields when it has those. Made in place and never moved: the
// fields view its own texts of the time and the offset.
class RowValues {
 public:
  RowValues(const TimelineEntry& entry, const TimelineArchive& archive, const TimelineStyle& style)
      : datetime_(DatetimeOf(entry)),
        offset_(std::to_string(entry.offset)),
        fields(FieldsOf(entry, archive, datetime_, offset_)) {
    if (style.zone != nullptr) local = LocalTime(entry, *style.zone);
    if (style.image) image = ImageFieldsOf(entry, archive);
  }
  RowValues(const RowValues&) = delete;
  RowValues& operator=(const RowValues&) = delete;

  // The cells of a CSV or sheet row, the local time second.
  std::vector<std::string> Cells() const {
    std::vector<std::string> cells(fields.begin(), fields.end());
    if (local) cells.insert(cells.begin() + 1, *local);
    for (const ProvenanceField& field : image) cells.push_back(field.value);
    return cells;
  }
  // Where the message stands among Cells().
  std::size_t MessageCell() const { return local ? kMessageField + 1 : kMessageField; }

 private:
  std::string datetime_;
  std::string offset_;

 public:
  const FieldTexts fields;
  std::optional<std::string> local;
  std::vector<ProvenanceField> image;
};

// With `messageEnd`, the message field is written empty, and where its closing quote stands
// is kept there.
void AppendJsonLine(std::string& text, const FieldTexts& fields, uint64_t offset,
                    const std::optional<std::string>& local,
                    const std::vector<ProvenanceField>& image, std::size_t* messageEnd = nullptr) {
  JsonWriter json(text);
  json.BeginObject();
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    json.Key(kJsonKeys[i]);
    if (i == kOffsetField) {
      json.Number(offset);
    } else if (i == kMessageField && messageEnd != nullptr) {
      json.String("");
      *messageEnd = text.size() - 1;
    } else if (i == kRecoveredField || i == kDamagedField) {
      json.Bool(fields[i] == kTrue);
    } else {
      json.String(fields[i]);
    }
    if (i == 0 && local) json.Field(kLocalTimeKey, *local);
  }
  for (const ProvenanceField& field : image) {
    json.Key(field.name);
    if (field.number) {
      json.Number(*field.number);
    } else {
      json.String(field.value);
    }
  }
  json.EndObject();
  text += '\n';
}

}  // namespace

std::vector<SheetColumn> TimelineSheetColumns(const TimelineStyle& style) {
  std::vector<SheetColumn> columns;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const CellType type = i == kTimeField     ? CellType::Time
                          : i == kOffsetField ? CellType::Number
                                              : CellType::Text;
    columns.push_back({kFieldNames[i], type});
    if (i == kTimeField && style.zone != nullptr) {
      columns.push_back({kLocalTimeField, CellType::Time});
    }
  }
  if (style.image) {
    for (const std::string& name : kImageFieldNames) {
      const bool number =
          name == "volume" || name == "volume_start" || name == "entry" || name == "image_offset";
      columns.push_back({name, number ? CellType::Number : CellType::Text});
    }
  }
  return columns;
}

void WriteTimelineHeader(std::ostream& out, const TimelineStyle& style) {
  if (style.format != TimelineFormat::Csv) return;
  std::vector<std::string> names = kFieldNames;
  if (style.zone != nullptr) names.insert(names.begin() + 1, kLocalTimeField);
  if (style.image) names.insert(names.end(), kImageFieldNames.begin(), kImageFieldNames.end());
  WriteCsvRow(out, names, style.csv);
}

void AppendTimelineRow(std::string& line, const TimelineEntry& entry,
                       const TimelineArchive& archive, const TimelineStyle& style) {
  const RowValues row(entry, archive, style);
  if (style.format != TimelineFormat::JsonLines) {
    const std::vector<std::string> cells = row.Cells();
    if (style.format == TimelineFormat::Csv) {
      AppendCsvRow(line, cells, style.csv);
    } else {
      AppendSheetRow(line, cells);
    }
  } else {
    AppendJsonLine(line, row.fields, entry.offset, row.local, row.image);
  }
}

Status AppendLongTimelineRow(ByteStore& out, const TimelineEntry& entry,
                             const TimelineArchive& archive, const TimelineStyle& style) {
  const RowValues row(entry, archive, style);
  const ByteStore& text = *entry.longMessage;
  std::string head;
  std::string tail;
  bool quoted = false;
  if (style.format == TimelineFormat::Csv) {
    std::vector<std::string> cells = row.Cells();
    const std::size_t longCell = row.MessageCell();
    cells[longCell].clear();
    Status looked = ReadPieces(text, [&](std::string_view piece) {
      quoted = quoted || CsvNeedsQuotes(piece);
      return Status();
    });
    if (!looked) return looked;
    CsvRowAround(head, tail, cells, longCell, entry.message, quoted, style.csv);
  } else {
    std::string line;
    std::size_t messageEnd = 0;
    AppendJsonLine(line, row.fields, entry.offset, row.local, row.image, &messageEnd);
    head = line.substr(0, messageEnd);
    tail = line.substr(messageEnd);
  }
  if (Status written = out.Append(head); !written) return written;
  std::string piece;
  Status copied = ReadPieces(text, [&](std::string_view bytes) {
    piece.clear();
    if (style.format == TimelineFormat::Csv) {
      AppendCsvPiece(piece, bytes, quoted);
    } else {
      AppendJsonStringContent(piece, bytes);
    }
    return out.Append(piece);
  });
  if (!copied) return copied;
  return out.Append(tail);
}

void WriteTimeline(std::ostream& out, TimelineFormat format, const Timeline& timeline,
                   CsvStyle csvStyle, const DisplayZone* zone) {
  TimelineStyle style{format, csvStyle, zone, false};
  style.image = std::ranges::any_of(
      timeline.archives, [](const TimelineArchive& archive) { return archive.origin != nullptr; });
  WriteTimelineHeader(out, style);
  std::string line;
  for (const TimelineEntry& entry : timeline.entries) {
    line.clear();
    AppendTimelineRow(line, entry, timeline.archives.at(entry.archive), style);
    out << line;
  }
}

}  // namespace imarchive
