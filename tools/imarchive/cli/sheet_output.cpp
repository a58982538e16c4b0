// SPDX-License-Identifier: Apache-2.0
#include "cli/sheet_output.h"

#include <cstddef>
#include <utility>

#include "base/report.h"
#include "outputs/sheet_rows.h"

namespace imarchive {

std::optional<std::string> SheetRefusal() {
  std::string lacking = XlsxWorkbook::Lacking();
  if (lacking.empty()) return std::nullopt;
  return "--to xlsx: " + lacking;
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
