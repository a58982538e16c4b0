// SPDX-License-Identifier: Apache-2.0
// --to xlsx of the commands that offer it (timeline, search, carve): refused before anything
// is written in a build without libxlsxwriter, and the workbook written to the command's
// output, with a warning for each text cut to fit its cell.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/expected.h"
#include "outputs/xlsx_workbook.h"

namespace imarchive {

// Why --to xlsx cannot be had in this build; nothing when it can.
std::optional<std::string> SheetRefusal();

// The workbook of `sheet` with `columns` and the rows `writeRows` writes, to `out`.
Status WriteSheet(std::ostream& out, const std::string& sheet, std::vector<SheetColumn> columns,
                  const std::function<Status(std::ostream& rows)>& writeRows);

}  // namespace imarchive
