// SPDX-License-Identifier: Apache-2.0
#include "carve/carve_output.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/utc_time.h"
#include "imfilter/host/html_page.h"
#include "outputs/csv_writer.h"
#include "outputs/html_text.h"
#include "outputs/json_writer.h"
#include "outputs/sheet_rows.h"

namespace imarchive {
namespace {

constexpr double kConfidenceSteps = 100;  // two decimals
constexpr std::string_view kGiven = "given";
constexpr std::string_view kRecovered = "recovered";
constexpr std::string_view kPageTitle = "Carved archive records";
constexpr std::string_view kPageWidth = "90rem";
constexpr std::string_view kStyleSheet =
    "h1{font-size:1.4rem;margin:0 0 .5rem}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{padding:.35rem .6rem;text-align:left;vertical-align:top;border-bottom:1px solid #ddd}"
    "th{background:#f0f0f0;white-space:nowrap}"
    "tbody tr:nth-child(even){background:#fafafa}"
    "td.number{text-align:right;font-variant-numeric:tabular-nums}"
    "td.message{white-space:pre-wrap}";
constexpr std::array<std::string_view, 12> kColumns{
    "image",  "offset",  "run",     "datetime",       "timestamp_desc", "direction",
    "sender", "message", "user_id", "user_id_source", "confidence",     "anomaly"};

constexpr std::array<std::string_view, 4> kImageColumns{"volume", "file_system", "block", "extent"};

// The texts of the image columns of `row`.
std::array<std::string, 4> ImageCells(const CarvedRow& row) {
  return {row.volume ? std::to_string(*row.volume) : std::string(), row.fileSystem,
          row.block ? std::to_string(*row.block) : std::string(), row.extent};
}

double Rounded(double confidence) {
  return std::round(confidence * kConfidenceSteps) / kConfidenceSteps;
}

std::string ConfidenceText(double confidence) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", Rounded(confidence));
  return text;
}

std::string IdSource(const CarvedRow& row) {
  return std::string(row.userIdGiven ? kGiven : kRecovered);
}

}  // namespace

std::vector<SheetColumn> CarveSheetColumns(bool image) {
  std::vector<SheetColumn> columns;
  for (const std::string_view name : kColumns) {
    const CellType type = name == "datetime" ? CellType::Time
                          : name == "offset" || name == "run" || name == "confidence"
                              ? CellType::Number
                              : CellType::Text;
    columns.push_back({std::string(name), type});
  }
  if (image) {
    for (const std::string_view name : kImageColumns) {
      const bool number = name == "volume" || name == "block";
      columns.push_back({std::string(name), number ? CellType::Number : CellType::Text});
    }
  }
  return columns;
}

void WriteCarveHeader(std::ostream& out, CarveFormat format, bool image) {
  if (format == CarveFormat::Html) {
    out << imfilter::host::HtmlPageHead(kPageTitle, "imarchive " IMARCHIVE_VERSION, kPageWidth,
                                        kStyleSheet)
        << "<body>\n<main>\n<h1>" << Html(kPageTitle) << "</h1>\n<table>\n<thead><tr>";
    for (const std::string_view column : kColumns) out << "<th scope=\"col\">" << column << "</th>";
    if (image) {
      for (const std::string_view column : kImageColumns) {
        out << "<th scope=\"col\">" << column << "</th>";
      }
    }
    out << "</tr></thead>\n<tbody>\n";
    return;
  }
  if (format != CarveFormat::Csv) return;
  std::vector<std::string> names(kColumns.begin(), kColumns.end());
  if (image) names.insert(names.end(), kImageColumns.begin(), kImageColumns.end());
  WriteCsvRow(out, names);
}

void WriteCarveFooter(std::ostream& out, CarveFormat format) {
  if (format != CarveFormat::Html) return;
  out << "</tbody>\n</table>\n</main>\n</body>\n</html>\n";
}

void WriteCarvedRow(std::ostream& out, CarveFormat format, const CarvedRow& row, bool image) {
  if (format == CarveFormat::Html) {
    const auto cell = [&](std::string_view text, std::string_view cls = {}) {
      out << "<td" << (cls.empty() ? "" : " class=\"" + std::string(cls) + "\"") << ">"
          << Html(text) << "</td>";
    };
    out << "<tr>";
    cell(row.image);
    cell(std::to_string(row.offset), "number");
    cell(std::to_string(row.run), "number");
    cell(IsoUtcTime(row.time));
    cell(row.timestampDesc);
    cell(row.direction);
    cell(row.sender);
    cell(row.message, "message");
    cell(row.userId);
    cell(IdSource(row));
    cell(ConfidenceText(row.confidence), "number");
    cell(row.anomaly);
    if (image) {
      for (const std::string& text : ImageCells(row)) cell(text);
    }
    out << "</tr>\n";
    return;
  }
  if (format == CarveFormat::Csv || format == CarveFormat::Xlsx) {
    std::vector<std::string> cells = {row.image,
                                      std::to_string(row.offset),
                                      std::to_string(row.run),
                                      IsoUtcTime(row.time),
                                      row.timestampDesc,
                                      row.direction,
                                      row.sender,
                                      row.message,
                                      row.userId,
                                      IdSource(row),
                                      ConfidenceText(row.confidence),
                                      row.anomaly};
    if (image) {
      for (std::string& text : ImageCells(row)) cells.push_back(std::move(text));
    }
    if (format == CarveFormat::Csv) {
      WriteCsvRow(out, cells);
    } else {
      std::string line;
      AppendSheetRow(line, cells);
      out << line;
    }
    return;
  }
  std::string line;
  JsonWriter json(line);
  json.BeginObject();
  json.Field("image", row.image);
  json.Field("offset", row.offset);
  json.Field("run", row.run);
  json.Field("datetime", IsoUtcTime(row.time));
  json.Field("timestamp_desc", row.timestampDesc);
  json.Field("direction", row.direction);
  json.Field("sender", row.sender);
  json.Field("message", row.message);
  json.Field("user_id", row.userId);
  json.Field("user_id_source", IdSource(row));
  json.Key("confidence");
  json.Double(Rounded(row.confidence));
  json.Field("anomaly", row.anomaly);
  if (image) {
    if (row.volume) json.Field(kImageColumns[0], *row.volume);
    if (!row.fileSystem.empty()) json.Field(kImageColumns[1], row.fileSystem);
    if (row.block) json.Field(kImageColumns[2], *row.block);
    json.Field(kImageColumns[3], row.extent);
  }
  json.EndObject();
  out << line << '\n';
}

}  // namespace imarchive
