// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the timeline's two writers on entries whose every text comes from the input
// (names and messages are whatever an archive and its folders hold: quotes, commas, line
// breaks, formula starts, bytes that are not UTF-8). It checks that
//   - the CSV is RFC 4180 and reads back, with the reader below, to a header row and one row
//     of the twelve fields per entry, each cell exactly the text written; with the formula
//     guard, a guard quote in front of a cell that a spreadsheet would take for a formula,
//     and no cell starting as one;
//   - the JSON Lines output is one line per entry, each a JSON object of the twelve fields in
//     order: the offset a number, every text the one written (text that is not UTF-8 only
//     needs to parse);
//   - in both, the datetime names the entry's second, or is empty for an entry without one.
//
// Input: one byte, the number of archives (1 to 4, low two bits) and the formula guard (bit
// 2), and for each archive its source file, folder kind, partner, local user and hash; then
// entries to the end: u32 time, u64 offset, one byte choosing the archive, the description
// and whether the entry has a time (bit 7 set: it has none), was recovered (bit 6) and was read
// from damage (bit 5), the message, the sender and the anomaly kinds. A text is one length byte and
// its bytes; past the end of the input everything is empty or zero.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rendered_output.h"
#include "timeline/timeline_output.h"

namespace imarchive::fuzzing {
namespace {

constexpr std::size_t kFields = 14;
constexpr std::size_t kMostArchives = 4;
constexpr uint8_t kGuardFlag = 4;
constexpr uint8_t kUntimedFlag = 0x80;
constexpr uint8_t kRecoveredFlag = 0x40;
constexpr uint8_t kDamagedFlag = 0x20;
constexpr std::size_t kOffsetField = 9;
constexpr std::size_t kRecoveredField = 12;
constexpr std::size_t kDamagedField = 13;
constexpr std::size_t kDatetimeField = 0;
constexpr std::string_view kFormulaStarts = "=+-@";
constexpr char kFormulaGuard = '\'';
const std::array<std::string_view, kFields> kFieldNames = {
    "datetime", "timestamp_desc", "message", "sender", "direction", "partner",   "local_user",
    "folder",   "source_file",    "offset",  "sha256", "anomaly",   "recovered", "damaged"};

struct Description {
  std::string_view timestampDesc;
  std::string_view direction;
};
constexpr std::array<Description, 8> kDescriptions = {{{"Message Sent", "sent"},
                                                       {"Message Received", "received"},
                                                       {"Offline Message Sent", "sent"},
                                                       {"Offline Message Received", "received"},
                                                       {"Conference Message", "conference"},
                                                       {"Conference Join", "conference"},
                                                       {"Conference Leave", "conference"},
                                                       {"Archive Anomaly", ""}}};

class InputReader {
 public:
  explicit InputReader(std::span<const uint8_t> input) : rest_(input) {}
  bool empty() const { return rest_.empty(); }
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }
  template <typename Unsigned>
  Unsigned Number() {
    Unsigned value = 0;
    for (std::size_t shift = 0; shift < 8 * sizeof(Unsigned); shift += 8) {
      value |= static_cast<Unsigned>(Byte()) << shift;
    }
    return value;
  }
  std::string Text() {
    const std::size_t length = std::min<std::size_t>(Byte(), rest_.size());
    std::string text(reinterpret_cast<const char*>(rest_.data()), length);
    rest_ = rest_.subspan(length);
    return text;
  }

 private:
  std::span<const uint8_t> rest_;
};

// The timeline and whether the CSV guards formulas.
struct Input {
  Timeline timeline;
  CsvStyle style;
};

Input InputOf(std::span<const uint8_t> input) {
  InputReader in(input);
  Input result;
  Timeline& timeline = result.timeline;
  const uint8_t flags = in.Byte();
  result.style.formulaGuard = (flags & kGuardFlag) != 0;
  const std::size_t archives = flags % kMostArchives + 1;
  for (std::size_t i = 0; i < archives; ++i) {
    TimelineArchive archive;
    archive.sourceFile = in.Text();
    archive.folderKind = in.Text();
    archive.partner = in.Text();
    archive.localUser = in.Text();
    archive.sha256 = in.Text();
    timeline.archives.push_back(std::move(archive));
  }
  while (!in.empty()) {
    TimelineEntry entry;
    entry.time = in.Number<uint32_t>();
    entry.offset = in.Number<uint64_t>();
    const uint8_t choice = in.Byte();
    entry.archive = choice % archives;
    entry.timed = (choice & kUntimedFlag) == 0;
    entry.recovered = (choice & kRecoveredFlag) != 0;
    entry.damaged = (choice & kDamagedFlag) != 0;
    const Description& description = kDescriptions[choice / kMostArchives % kDescriptions.size()];
    entry.timestampDesc = description.timestampDesc;
    entry.direction = description.direction;
    entry.message = in.Text();
    entry.sender = in.Text();
    entry.anomaly = in.Text();
    timeline.entries.push_back(std::move(entry));
  }
  return result;
}

// The texts of an entry's row, as they went in.
std::array<std::string, kFields> FieldsOf(const TimelineEntry& entry, const Timeline& timeline) {
  const TimelineArchive& archive = timeline.archives[entry.archive];
  return {"",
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
          entry.anomaly,
          entry.recovered ? "true" : "false",
          entry.damaged ? "true" : "false"};
}

// RFC 4180: records end with CRLF (the last one may end the text instead), fields are split
// by commas, a field is either bare (no comma, double quote, CR or LF) or quoted, with a
// double quote inside written twice. Anything else is not CSV: nothing is returned.
std::optional<std::vector<std::vector<std::string>>> ReadCsv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> row;
    for (;;) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
          if (at >= text.size()) return std::nullopt;  // an unterminated quote
          if (text[at] != '"') {
            field += text[at];
          } else if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            ++at;
          } else {
            ++at;
            break;
          }
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r') {
          if (text[at] == '"' || text[at] == '\n') return std::nullopt;
          field += text[at++];
        }
      }
      row.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at == text.size()) break;
      if (text.substr(at, 2) != "\r\n") return std::nullopt;
      at += 2;
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool StartsAsFormula(std::string_view cell) {
  return !cell.empty() && kFormulaStarts.find(cell.front()) != std::string_view::npos;
}

// The second an ISO 8601 UTC datetime "YYYY-MM-DDTHH:MM:SSZ" names.
std::optional<int64_t> SecondsOf(const std::string& datetime) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  if (datetime.size() != std::string_view("2007-03-15T13:05:09Z").size() ||
      std::sscanf(datetime.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour,
                  &minute, &second, &zone) != 7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{day}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::sys_days days{date};
  return int64_t{days.time_since_epoch().count()} * 86400 + hour * 3600 + minute * 60 + second;
}

// The datetime field names the entry's second, or is empty for an entry without a time.
bool DatetimeFits(const std::string& datetime, const TimelineEntry& entry) {
  return entry.timed ? SecondsOf(datetime) == int64_t{entry.time} : datetime.empty();
}

void CheckCsv(const Input& input) {
  const Timeline& timeline = input.timeline;
  const bool guard = input.style.formulaGuard;
  std::ostringstream out;
  WriteTimeline(out, TimelineFormat::Csv, timeline, input.style);
  const std::string text = out.str();
  FUZZ_CHECK(text.ends_with("\r\n"), "every CSV row ends with CRLF");
  const std::optional<std::vector<std::vector<std::string>>> rows = ReadCsv(text);
  FUZZ_CHECK(rows.has_value(), "the CSV is RFC 4180");
  FUZZ_CHECK(rows->size() == timeline.entries.size() + 1, "a header row and one row per entry");
  FUZZ_CHECK((*rows)[0].size() == kFields &&
                 std::equal(kFieldNames.begin(), kFieldNames.end(), (*rows)[0].begin()),
             "the header row names the fields");
  for (std::size_t row = 1; row < rows->size(); ++row) {
    const std::vector<std::string>& cells = (*rows)[row];
    const TimelineEntry& entry = timeline.entries[row - 1];
    FUZZ_CHECK(cells.size() == kFields, "every row has all the fields");
    const std::array<std::string, kFields> fields = FieldsOf(entry, timeline);
    for (std::size_t i = 0; i < kFields; ++i) {
      FUZZ_CHECK(!guard || !StartsAsFormula(cells[i]),
                 "with the guard, no cell starts as a formula");
      if (i == kDatetimeField) {
        FUZZ_CHECK(DatetimeFits(cells[i], entry), "the datetime names the entry's second");
        continue;
      }
      const bool guarded = guard && StartsAsFormula(fields[i]);
      const bool same = guarded
                            ? cells[i].size() == fields[i].size() + 1 &&
                                  cells[i].front() == kFormulaGuard && cells[i].ends_with(fields[i])
                            : cells[i] == fields[i];
      FUZZ_CHECK(same, "each cell reads back as the text written, a formula guarded if asked");
    }
  }
}

void CheckJsonLines(const Input& input) {
  const Timeline& timeline = input.timeline;
  std::ostringstream out;
  WriteTimeline(out, TimelineFormat::JsonLines, timeline);
  const std::string text = out.str();
  FUZZ_CHECK(text.empty() || text.back() == '\n', "every JSON line ends with a line feed");
  std::size_t entry = 0;
  for (std::size_t at = 0; at < text.size(); ++entry) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    FUZZ_CHECK(entry < timeline.entries.size(), "one JSON line per entry");
    // Parsed once, without exceptions: a line that is not JSON comes back discarded.
    const nlohmann::ordered_json object =
        nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(!object.is_discarded(), "each line is JSON");
    FUZZ_CHECK(object.is_object() && object.size() == kFields,
               "each line is one object of all the fields");
    const TimelineEntry& written = timeline.entries[entry];
    const std::array<std::string, kFields> fields = FieldsOf(written, timeline);
    std::size_t i = 0;
    for (const auto& [key, value] : object.items()) {
      FUZZ_CHECK(key == kFieldNames[i], "the fields come in their order");
      if (i == kOffsetField) {
        FUZZ_CHECK(value.is_number_unsigned() && value.get<uint64_t>() == written.offset,
                   "the offset is the entry's, as a number");
      } else if (i == kRecoveredField) {
        FUZZ_CHECK(value.is_boolean() && value.get<bool>() == written.recovered,
                   "recovered is the entry's, as a boolean");
      } else if (i == kDamagedField) {
        FUZZ_CHECK(value.is_boolean() && value.get<bool>() == written.damaged,
                   "damaged is the entry's, as a boolean");
      } else {
        FUZZ_CHECK(value.is_string(), "every other field is a string");
        if (i == kDatetimeField) {
          FUZZ_CHECK(DatetimeFits(value.get<std::string>(), written),
                     "the datetime names the entry's second");
        } else if (imfilter::fuzzing::Utf8Problem(fields[i]).empty()) {
          FUZZ_CHECK(value.get<std::string>() == fields[i], "each text is the one written");
        }
      }
      ++i;
    }
  }
  FUZZ_CHECK(entry == timeline.entries.size(), "one JSON line per entry");
}

}  // namespace
}  // namespace imarchive::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const imarchive::fuzzing::Input input = imarchive::fuzzing::InputOf({data, size});
  imarchive::fuzzing::CheckCsv(input);
  imarchive::fuzzing::CheckJsonLines(input);
  return 0;
}
