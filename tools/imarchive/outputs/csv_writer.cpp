// SPDX-License-Identifier: Apache-2.0
#include "outputs/csv_writer.h"

namespace imarchive {
namespace {

// Builds CSV cells and rows, with quoting and an optional guard against formulas. CsvCell handles
// a whole value; CsvRowAround and AppendCsvPiece produce the same bytes for a value passed in
// pieces, provided the caller settles `quoted` for all of them beforehand.
constexpr std::string_view kFormulaStarts = "=+-@";
constexpr std::string_view kNeedsQuotes = ",\"\r\n";
constexpr char kFormulaGuard = '\'';
constexpr const char* kRowEnd = "\r\n";

bool Guarded(std::string_view text, CsvStyle style) {
  return style.formulaGuard && !text.empty() &&
         kFormulaStarts.find(text.front()) != std::string_view::npos;
}

}  // namespace

std::string CsvCell(std::string_view text, CsvStyle style) {
  std::string cell;
  // The guard goes in before quoting and so ends up inside the quotes: =a"b becomes "'=a""b".
  if (Guarded(text, style)) cell += kFormulaGuard;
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

bool CsvNeedsQuotes(std::string_view piece) {
  return piece.find_first_of(kNeedsQuotes) != std::string_view::npos;
}

void AppendCsvPiece(std::string& out, std::string_view piece, bool quoted) {
  for (char c : piece) {
    if (quoted && c == '"') out += '"';
    out += c;
  }
}

// The text in cells[longCell] is ignored; only its position counts. For cells a, (long), c with
// `quoted` set and no guard, `head` gains a," and `tail` gains ",c and the row end.
void CsvRowAround(std::string& head, std::string& tail, const std::vector<std::string>& cells,
                  std::size_t longCell, std::string_view first, bool quoted, CsvStyle style) {
  for (std::size_t i = 0; i < longCell; ++i) head += CsvCell(cells[i], style) + ',';
  if (quoted) head += '"';
  if (Guarded(first, style)) head += kFormulaGuard;
  if (quoted) tail += '"';
  for (std::size_t i = longCell + 1; i < cells.size(); ++i) tail += ',' + CsvCell(cells[i], style);
  tail += kRowEnd;
}

}  // namespace imarchive
