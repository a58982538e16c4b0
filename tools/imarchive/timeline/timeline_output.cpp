// SPDX-License-Identifier: Apache-2.0
#include "timeline/timeline_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utc_time.h"
#include "outputs/csv_writer.h"
#include "outputs/rapid_json_object.h"

namespace imarchive {
namespace {

const std::vector<std::string> kFieldNames = {
    "datetime",   "timestamp_desc", "message",     "sender", "direction", "partner",
    "local_user", "folder",         "source_file", "offset", "sha256",    "anomaly"};
constexpr std::size_t kFieldCount = 12;
constexpr std::size_t kOffsetField = 9;  // a number in JSON, the others are strings
constexpr const char* kLocalTimeField = "local_datetime";

using FieldTexts = std::array<std::string_view, kFieldCount>;

// The fields of a row; `datetime` and `offset` hold the texts of those two fields.
FieldTexts FieldsOf(const TimelineEntry& entry, const TimelineArchive& archive,
                    const std::string& datetime, const std::string& offset) {
  return {
      datetime,        entry.timestampDesc, entry.message,      entry.sender,       entry.direction,
      archive.partner, archive.localUser,   archive.folderKind, archive.sourceFile, offset,
      archive.sha256,  entry.anomaly};
}

std::string DatetimeOf(const TimelineEntry& entry) {
  return entry.timed ? IsoUtcTime(entry.time) : std::string();
}

std::string LocalTime(const TimelineEntry& entry, const DisplayZone& zone) {
  return entry.timed ? zone.LocalText(entry.time) : std::string();
}

// JSON Lines are written by RapidJSON, which is fast, except where its bytes would differ from
// those nlohmann::json writes, the writer these files always came from: a control character
// without a short escape (RapidJSON writes "\u001F", nlohmann "\u001f"), and text that is not
// well-formed UTF-8 (RapidJSON writes the bytes as they are, nlohmann U+FFFD in their place).
// Elsewhere both write the same: the text as it is, with \" \\ \b \f \n \r \t for the
// characters that need them, and numbers in decimal.
constexpr unsigned char kFirstUnescaped = 0x20;  // below it, control characters
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr std::string_view kShortEscaped = "\b\f\n\r\t";

// Eight bytes at a time: the top bit of each byte of the result is set where the byte is not
// printable ASCII (below 0x20, or 0x80 and above).
constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kTopBits = kEveryByte * 0x80;
constexpr uint64_t NotPrintable(uint64_t bytes) {
  return (bytes | ((bytes - kEveryByte * kFirstUnescaped) & ~bytes)) & kTopBits;
}

bool PrintableAscii(std::string_view text) {
  std::size_t at = 0;
  for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
    uint64_t bytes;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    if (NotPrintable(bytes) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < kFirstUnescaped || byte >= kFirstNonAscii) return false;
  }
  return true;
}

// True when RapidJSON writes `text` as nlohmann::json does; most texts are printable ASCII
// through and through.
bool WrittenAlike(std::string_view text) {
  if (PrintableAscii(text)) return true;
  bool ascii = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstUnescaped && kShortEscaped.find(c) == std::string_view::npos) return false;
    ascii = ascii && byte < kFirstNonAscii;
  }
  return ascii || WellFormedUtf8(text);
}

// The line by RapidJSON; false, with nothing appended, where it would not be nlohmann's.
bool AppendFastJsonLine(std::string& text, const FieldTexts& fields, uint64_t offset,
                        const std::optional<std::string>& local) {
  if (!std::ranges::all_of(fields, WrittenAlike) || (local && !WrittenAlike(*local))) {
    return false;
  }
  std::array<JsonField, kFieldCount + 1> object;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    object[count++] = {kFieldNames[i], fields[i],
                       i == kOffsetField ? std::optional<uint64_t>(offset) : std::nullopt};
    if (i == 0 && local) object[count++] = {kLocalTimeField, *local, std::nullopt};
  }
  if (!AppendRapidJsonObject(text, std::span(object.data(), count))) return false;
  text += '\n';
  return true;
}

void AppendJsonLine(std::string& text, const FieldTexts& fields, uint64_t offset,
                    const std::optional<std::string>& local) {
  if (AppendFastJsonLine(text, fields, offset, local)) return;
  nlohmann::ordered_json line;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (i == kOffsetField) {
      line[kFieldNames[i]] = offset;
    } else {
      line[kFieldNames[i]] = std::string(fields[i]);
    }
    if (i == 0 && local) line[kLocalTimeField] = *local;
  }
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

void AppendTimelineRow(std::string& line, const TimelineEntry& entry,
                       const TimelineArchive& archive, const TimelineStyle& style) {
  const std::string datetime = DatetimeOf(entry);
  const std::string offset = std::to_string(entry.offset);
  const FieldTexts fields = FieldsOf(entry, archive, datetime, offset);
  std::optional<std::string> local;
  if (style.zone != nullptr) local = LocalTime(entry, *style.zone);
  if (style.format == TimelineFormat::Csv) {
    std::vector<std::string> cells(fields.begin(), fields.end());
    if (local) cells.insert(cells.begin() + 1, *local);
    AppendCsvRow(line, cells, style.csv);
  } else {
    AppendJsonLine(line, fields, entry.offset, local);
  }
}

void WriteTimeline(std::ostream& out, TimelineFormat format, const Timeline& timeline,
                   CsvStyle csvStyle, const DisplayZone* zone) {
  const TimelineStyle style{format, csvStyle, zone};
  WriteTimelineHeader(out, style);
  std::string line;
  for (const TimelineEntry& entry : timeline.entries) {
    line.clear();
    AppendTimelineRow(line, entry, timeline.archives.at(entry.archive), style);
    out << line;
  }
}

}  // namespace imarchive
