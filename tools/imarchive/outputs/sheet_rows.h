// SPDX-License-Identifier: Apache-2.0
// The rows of a spreadsheet on their way to it through a command's own writers, which write
// rows as lines to a stream (and may put them in order first, as the timeline does): each row
// is one line, a JSON array of its cells' texts (so that a cell may hold any text, line breaks
// included), and SheetRowStream takes such lines and adds each row to the workbook.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/expected.h"
#include "outputs/xlsx_workbook.h"

namespace imarchive {

// Appends the line of a row of `cells`, with its line end, to `line`.
void AppendSheetRow(std::string& line, const std::vector<std::string>& cells);

// A stream whose every line is a row for `workbook`.
class SheetRowStream final : public std::ostream {
 public:
  explicit SheetRowStream(XlsxWorkbook& workbook);
  ~SheetRowStream() override;
  SheetRowStream(const SheetRowStream&) = delete;
  SheetRowStream& operator=(const SheetRowStream&) = delete;

  // Takes what is left (a last line without its end) and says whether every row went in: the
  // first failure of the workbook, or of a line that was no row.
  Status Finish();

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

// A workbook of one sheet `sheet` with `columns`, its rows those `writeRows` writes to the
// stream it is given, written to `out` once they are all in. Says how many texts were cut to
// fit their cells; a failure of the workbook, or the first of `writeRows`.
Expected<std::size_t> WriteWorkbook(std::ostream& out, const std::string& sheet,
                                    std::vector<SheetColumn> columns,
                                    const std::function<Status(std::ostream& rows)>& writeRows);

}  // namespace imarchive
