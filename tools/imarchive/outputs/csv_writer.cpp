// SPDX-License-Identifier: Apache-2.0
#include "outputs/csv_writer.h"

namespace imarchive {
namespace {

constexpr std::string_view kFormulaStarts = "=+-@";
constexpr std::string_view kNeedsQuotes = ",\"\r\n";
constexpr char kFormulaGuard = '\'';
constexpr const char* kRowEnd = "\r\n";

}  // namespace

std::string CsvCell(std::string_view text, CsvStyle style) {
  std::string cell;
  if (style.formulaGuard && !text.empty() &&
      kFormulaStarts.find(text.front()) != std::string_view::npos) {
    cell += kFormulaGuard;
  }
  cell += text;
  if (cell.find_first_of(kNeedsQuotes) == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& cells, CsvStyle style) {
  std::string line;
  AppendCsvRow(line, cells, style);
  out << line;
}

void AppendCsvRow(std::string& line, const std::vector<std::string>& cells, CsvStyle style) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvCell(cells[i], style);
  }
  line += kRowEnd;
}

}  // namespace imarchive
