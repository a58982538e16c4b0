// SPDX-License-Identifier: Apache-2.0
#include "cli/sheet_output.h"

#include <cstddef>
#include <utility>

#include "base/report.h"
#include "outputs/output_target.h"
#include "outputs/sheet_rows.h"
#include "platform/console.h"

namespace imarchive {

std::optional<std::string> SheetRefusal(const std::filesystem::path& output) {
  std::string lacking = XlsxWorkbook::Lacking();
  if (!lacking.empty()) return "--to xlsx: " + lacking;
  if (OutputTarget(output).toStandardOutput() && StandardOutputIsTerminal()) {
    return "--to xlsx writes a binary workbook, which a terminal cannot show: give -o FILE.xlsx, "
           "or send standard output to a file or a pipe";
  }
  return std::nullopt;
}

Status WriteSheet(std::ostream& out, const std::string& sheet, std::vector<SheetColumn> columns,
                  const std::function<Status(std::ostream& rows)>& writeRows) {
  Expected<std::size_t> cut = WriteWorkbook(out, sheet, std::move(columns), writeRows);
  if (!cut) return cut.TakeFailure();
  if (*cut > 0) {
    Report("warning: " + std::to_string(*cut) + (*cut == 1 ? " text was" : " texts were") +
           " longer than a spreadsheet cell holds and cut to " + std::to_string(kMostCellBytes) +
           " bytes; --to csv has them whole");
  }
  return {};
}

}  // namespace imarchive
