// SPDX-License-Identifier: Apache-2.0
// CSV as RFC 4180 has it: rows ended with CRLF, a cell quoted when it holds a comma, a double
// quote, CR or LF, a double quote inside doubled. Every value is written exactly as it is. With
// the formula guard, a cell that a spreadsheet would take for a formula (one starting with =,
// +, - or @) gets a single quote in front, so that opening the file in a spreadsheet never runs
// what an archive holds; the quote is then part of the cell.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace imarchive {

struct CsvStyle {
  bool formulaGuard = false;
};

// The cell as written: guarded against formulas when the style says so, then quoted if need be.
std::string CsvCell(std::string_view text, CsvStyle style = {});

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& cells, CsvStyle style = {});
// The same row appended to `line`.
void AppendCsvRow(std::string& line, const std::vector<std::string>& cells, CsvStyle style = {});

// A row whose cell `long` is too long to hold, written around it: `head` is the row up to that
// cell's text, `tail` the rest with the row's end, and the text goes between them in pieces
// through AppendCsvPiece. `first` is the start of the cell's text (for the formula guard) and
// `quoted` whether any piece of it needs quotes (CsvNeedsQuotes), as CsvCell decides for the
// whole.
void CsvRowAround(std::string& head, std::string& tail, const std::vector<std::string>& cells,
                  std::size_t longCell, std::string_view first, bool quoted, CsvStyle style = {});
bool CsvNeedsQuotes(std::string_view piece);
void AppendCsvPiece(std::string& out, std::string_view piece, bool quoted);

}  // namespace imarchive
