// CSV as RFC 4180 has it: rows ended with CRLF, a cell quoted when it holds a comma, a double
// quote, CR or LF, a double quote inside doubled. A cell that a spreadsheet would take for a
// formula (one starting with =, +, - or @) gets a single quote in front, so that opening the
// file never runs what an archive holds.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace imarchive {

// The cell as written: guarded against formulas, then quoted if need be.
std::string CsvCell(std::string_view text);

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& cells);

}  // namespace imarchive
