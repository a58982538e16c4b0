// SPDX-License-Identifier: Apache-2.0
// The workbook of a build without libxlsxwriter: it says so.
#include "outputs/xlsx_workbook.h"

namespace imarchive {

// Provides the workbook's interface where libxlsxwriter is absent. Create fails with the sentence
// Lacking gives, so it never yields a workbook, and the other operations fail as well. State is
// empty, yet it must be defined, because destroying the unique_ptr that holds it needs a complete
// type.
struct XlsxWorkbook::State {};

std::string XlsxWorkbook::Lacking() {
  return "this build of imarchive has no xlsx writer (it was built without libxlsxwriter): "
         "write --to csv and import it as docs/export.md shows";
}

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
XlsxWorkbook::~XlsxWorkbook() = default;

Expected<std::unique_ptr<XlsxWorkbook>> XlsxWorkbook::Create(const std::string&,
                                                             std::vector<SheetColumn>) {
  return Failure(Lacking());
}

Status XlsxWorkbook::AddRow(const std::vector<std::string>&) {
  return Failure("this build of imarchive has no xlsx writer");
}

Status XlsxWorkbook::WriteTo(std::ostream&) {
  return Failure("this build of imarchive has no xlsx writer");
}

}  // namespace imarchive
