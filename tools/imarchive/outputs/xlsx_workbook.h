// SPDX-License-Identifier: Apache-2.0
// A spreadsheet (Office Open XML, .xlsx) of one sheet, written by libxlsxwriter, whose every
// cell has the type of its column: text as a string, whatever it looks like (a partner
// "+4915112345678" stays that text, a value starting with "=" is no formula), a time as a real
// date and time with a date format, a count as a number. The first row names the columns and
// stays in view. Rows are written as they come (libxlsxwriter's constant-memory mode), so that
// a sheet of any length takes little memory; a spreadsheet holds at most 1,048,576 rows.
//
// Builds without libxlsxwriter (the Windows build) have this interface too: Create fails
// there, saying that the build lacks it.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace imarchive {

enum class CellType {
  Text,
  // ISO 8601 to the second, "2007-03-15T13:05:09Z" or "2007-03-25T03:30:00+02:00": the date
  // and time as written (in the offset written), as a spreadsheet date; empty for no time.
  Time,
  // A number ("42", "0.87"), as a number; empty for none.
  Number,
};

struct SheetColumn {
  std::string name;
  CellType type;
};

// The most bytes of text a cell holds (a spreadsheet's limit of 32,767 characters, counted in
// bytes so that it holds however the characters are counted).
inline constexpr std::size_t kMostCellBytes = 32767;

class XlsxWorkbook {
 public:
  // Why this build writes no workbooks, a sentence; empty when it does.
  static std::string Lacking();
  // A new workbook with one sheet named `sheet` and its header row, written to a temporary
  // file; a failure when the build lacks libxlsxwriter or the file cannot be made.
  static Expected<std::unique_ptr<XlsxWorkbook>> Create(const std::string& sheet,
                                                        std::vector<SheetColumn> columns);
  ~XlsxWorkbook();
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  // One row, a cell for each column in order (fewer cells leave the rest empty). A text
  // longer than a cell holds is cut, at a character's end, and counted (cut()); a failure when
  // the sheet is full or cannot be written.
  Status AddRow(const std::vector<std::string>& cells);
  // Finishes the workbook and copies its bytes to `out`; nothing may be added afterwards.
  Status WriteTo(std::ostream& out);
  // How many texts were cut to fit their cell.
  std::size_t cut() const { return cut_; }

  struct State;

 private:
  explicit XlsxWorkbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::size_t cut_ = 0;
};

}  // namespace imarchive
