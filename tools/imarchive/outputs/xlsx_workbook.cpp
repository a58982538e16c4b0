// SPDX-License-Identifier: Apache-2.0
#include "outputs/xlsx_workbook.h"

#include <xlsxwriter.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "base/path_text.h"
#include "platform/file_system.h"
#include "platform/temporary_files.h"

namespace imarchive {
namespace {

namespace fs = std::filesystem;

// Writes typed rows through libxlsxwriter to a temporary file, then copies that file to a stream.
// Create makes and registers the file, opens the workbook and writes the header as row 0; each
// AddRow fills the next row, choosing date, number or text by the column's type and the cell's
// form; WriteTo closes the workbook, which completes the file, and reads it back. State owns the
// workbook and the file's name and clears up both, also when Create gives up halfway.
constexpr const char* kTimeFormat = "yyyy-mm-dd hh:mm:ss";
constexpr double kTimeColumnWidth = 20;
constexpr double kTextColumnWidth = 24;
constexpr lxw_row_t kMostRows = 1048576;

// The number of `text` from `at` for `length` digits; nothing when they are not all digits.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t length) {
  if (at + length > text.size()) return std::nullopt;
  int value = 0;
  const char* begin = text.data() + at;
  // Parsing stops at the first character that does not belong to a number: "1a" ends after one of
  // its two characters and is refused.
  const auto [end, error] = std::from_chars(begin, begin + length, value);
  if (error != std::errc() || end != begin + length) return std::nullopt;
  return value;
}

// The date and time of "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM".
std::optional<lxw_datetime> TimeOf(std::string_view text) {
  constexpr std::size_t kClockEnd = 19;  // "YYYY-MM-DDTHH:MM:SS"
  if (text.size() < kClockEnd + 1 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  // The offset is checked for its form but not applied: "2007-03-25T03:30:00+02:00" gives 03:30,
  // the clock as written.
  const std::string_view zone = text.substr(kClockEnd);
  if (zone != "Z" && !(zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':')) {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return lxw_datetime{*year, *month, *day, *hour, *minute, static_cast<double>(*second)};
}

// `text` cut to at most kMostCellBytes bytes, at the end of a UTF-8 character.
std::string_view Fitting(std::string_view text) {
  if (text.size() <= kMostCellBytes) return text;
  // text[end] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut would
  // split a character, so end moves back to that character's first byte. For a two-byte character
  // at 32766 and 32767, end becomes 32766 and the whole character goes.
  std::size_t end = kMostCellBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

Failure SheetFailure(const char* doing, lxw_error error) {
  return Failure(std::string("cannot ") + doing + " the spreadsheet: " + lxw_strerror(error));
}

}  // namespace

struct XlsxWorkbook::State {
  Folder folder;  // the temporary folder, held open while the file is there
  std::string name;
  fs::path path;
  // Set only once the file exists, so it also tells the destructor whether there is a file to
  // remove. Being declared after folder and name, it is destroyed before them.
  std::unique_ptr<TemporaryRegistration> registration;
  // Null before the workbook is made and again once WriteTo has closed it, which is how AddRow and
  // WriteTo know that it is finished.
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* timeFormat = nullptr;
  std::vector<SheetColumn> columns;
  lxw_row_t row = 0;

  explicit State(Folder held) : folder(std::move(held)) {}
  ~State() {
    // Closing also frees the workbook and still writes to the file, so it comes before the file is
    // removed.
    if (workbook != nullptr) workbook_close(workbook);
    if (registration) folder.Remove(name);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

std::string XlsxWorkbook::Lacking() { return {}; }

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
XlsxWorkbook::~XlsxWorkbook() = default;

Expected<std::unique_ptr<XlsxWorkbook>> XlsxWorkbook::Create(const std::string& sheet,
                                                             std::vector<SheetColumn> columns) {
  const fs::path folderPath = SystemTemporaryFolder();
  std::error_code error;
  std::optional<Folder> folder = Folder::OpenPath(folderPath, false, error);
  if (!folder) {
    return Failure("cannot open the temporary folder " + PathText(folderPath) + ": " +
                   ErrorText(error));
  }
  auto state = std::make_unique<State>(std::move(*folder));
  {
    // Covers the time from naming the file to its registration. The block's end also closes the
    // handle `made`, before libxlsxwriter gets the file by its path.
    const TemporaryCreation creating;
    const std::optional<std::string> name = NewTemporaryName(error);
    if (!name) return Failure("cannot name a temporary file: " + ErrorText(error));
    state->name = *name + ".xlsx";
    Handle made = state->folder.CreateNew(state->name, error);
    if (!made.valid()) {
      return Failure("cannot make a temporary file in " + PathText(folderPath) + ": " +
                     ErrorText(error));
    }
    state->registration = std::make_unique<TemporaryRegistration>(state->folder, state->name);
  }
  state->path = folderPath / state->name;
  lxw_workbook_options options{};
  // In this mode libxlsxwriter keeps only the current row in memory, so rows must be written from
  // the top down and none can be changed later.
  options.constant_memory = LXW_TRUE;
  state->workbook = workbook_new_opt(state->path.string().c_str(), &options);
  if (state->workbook == nullptr) return Failure("cannot make the spreadsheet " + state->name);
  state->sheet = workbook_add_worksheet(state->workbook, sheet.c_str());
  state->timeFormat = workbook_add_format(state->workbook);
  if (state->sheet == nullptr || state->timeFormat == nullptr) {
    return Failure("cannot make the sheet " + sheet + " of the spreadsheet");
  }
  format_set_num_format(state->timeFormat, kTimeFormat);
  lxw_format* header = workbook_add_format(state->workbook);
  if (header != nullptr) format_set_bold(header);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto column = static_cast<lxw_col_t>(i);
    worksheet_set_column(state->sheet, column, column,
                         columns[i].type == CellType::Time ? kTimeColumnWidth : kTextColumnWidth,
                         nullptr);
    if (lxw_error written =
            worksheet_write_string(state->sheet, 0, column, columns[i].name.c_str(), header);
        written != LXW_NO_ERROR) {
      return SheetFailure("write the header of", written);
    }
  }
  // The split lies above row 1 and left of column 0: the header row stays and no column is frozen.
  worksheet_freeze_panes(state->sheet, 1, 0);
  state->row = 1;
  state->columns = std::move(columns);
  return std::unique_ptr<XlsxWorkbook>(new XlsxWorkbook(std::move(state)));
}

Status XlsxWorkbook::AddRow(const std::vector<std::string>& cells) {
  State& state = *state_;
  if (state.workbook == nullptr) return Failure("the spreadsheet is already finished");
  // Rows count from 0 and the header takes row 0, so the last row is 1048575 and a sheet has room
  // for 1048575 rows of data.
  if (state.row >= kMostRows) {
    return Failure("the spreadsheet is full: a sheet holds at most 1048576 rows");
  }
  for (std::size_t i = 0; i < cells.size() && i < state.columns.size(); ++i) {
    const std::string& cell = cells[i];
    // Left blank, whatever the column's type; the cells after it keep their own columns.
    if (cell.empty()) continue;
    const auto column = static_cast<lxw_col_t>(i);
    lxw_error written = LXW_NO_ERROR;
    double number = 0;
    // The result counts only in a Number column, and only if the whole cell was used: "42" becomes
    // a number, while "42 files" stops after two characters and is written as text.
    const auto [end, parsed] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
    std::optional<lxw_datetime> time;
    if (state.columns[i].type == CellType::Time) time = TimeOf(cell);
    if (time) {
      written = worksheet_write_datetime(state.sheet, state.row, column, &*time, state.timeFormat);
    } else if (state.columns[i].type == CellType::Number && parsed == std::errc() &&
               end == cell.data() + cell.size()) {
      written = worksheet_write_number(state.sheet, state.row, column, number, nullptr);
    } else {
      // Text, and a time or number that is none (never the case for the tool's own rows).
      const std::string_view fitting = Fitting(cell);
      if (fitting.size() < cell.size()) ++cut_;
      // A view of a cut text has no zero byte at its end; the copy gives libxlsxwriter a
      // terminated string.
      written = worksheet_write_string(state.sheet, state.row, column, std::string(fitting).c_str(),
                                       nullptr);
    }
    if (written != LXW_NO_ERROR) return SheetFailure("write a row of", written);
  }
  ++state.row;
  return {};
}

Status XlsxWorkbook::WriteTo(std::ostream& out) {
  State& state = *state_;
  if (state.workbook == nullptr) return Failure("the spreadsheet is already finished");
  // The pointer is cleared first because workbook_close frees the workbook even when it fails;
  // otherwise State's destructor would close it a second time.
  const lxw_error closed = workbook_close(std::exchange(state.workbook, nullptr));
  if (closed != LXW_NO_ERROR) return SheetFailure("finish", closed);
  std::ifstream in(state.path, std::ios::binary);
  if (!in) return Failure("cannot read the spreadsheet back from " + PathText(state.path));
  out << in.rdbuf();
  if (!in.good() && !in.eof()) {
    return Failure("cannot read the spreadsheet back from " + PathText(state.path));
  }
  return {};
}

}  // namespace imarchive
