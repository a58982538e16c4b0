// SPDX-License-Identifier: Apache-2.0
// --to xlsx of the commands that offer it (timeline, search, carve): refused before anything
// is written in a build without libxlsxwriter or to standard output on a terminal, and the
// workbook written to the command's
// output, with a warning for each text cut to fit its cell.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/expected.h"
#include "outputs/xlsx_workbook.h"

namespace imarchive {

// Why --to xlsx cannot be written to `output` (as -o gives it: empty or "-" for standard
// output): not in this build, or not to a terminal, which would show the workbook's bytes;
// nothing when it can.
std::optional<std::string> SheetRefusal(const std::filesystem::path& output);

// The workbook of `sheet` with `columns` and the rows `writeRows` writes, to `out`.
Status WriteSheet(std::ostream& out, const std::string& sheet, std::vector<SheetColumn> columns,
                  const std::function<Status(std::ostream& rows)>& writeRows);

}  // namespace imarchive
