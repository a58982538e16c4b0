// SPDX-License-Identifier: Apache-2.0
// Document header:
//
//   [Date]        [Local user]          host texts 82787 and 82789
//   MM/DD/YYYY    <local user id>       from the archive's path name
//   (empty paragraph)
//
// The two columns are separated by routine 2; style 4's tab stops place the second column.
#include "setup/document_header.h"

#include <string_view>

#include "interface/output.h"

namespace imfilter {
namespace {

constexpr uint32_t kHeaderWritten = 1;

// The date's ten characters always go out in full, whatever the fields hold (zero bytes in a
// record whose path could not be parsed).
void EmitArchiveDate(const FilterProc& proc) {
  EmitOwnText(proc, {proc.archiveMonth, 2});
  EmitOwnText(proc, "/");
  EmitOwnText(proc, {proc.archiveDay, 2});
  EmitOwnText(proc, "/");
  EmitOwnText(proc, {proc.archiveYear, 4});
}

}  // namespace

void WriteDocumentHeader(FilterProc& proc) {
  SelectStyle(proc, IMFILTER_STYLE_HEADER);
  EmitHostText(proc, IMFILTER_TEXT_DATE);
  EmitColumnSeparator(proc);
  EmitHostText(proc, IMFILTER_TEXT_LOCAL_USER);
  EmitBreak(proc, IMFILTER_BREAK_PARAGRAPH);
  EmitArchiveDate(proc);
  EmitColumnSeparator(proc);
  EmitOwnText(proc, FieldText(proc.localUserId));
  EmitBreak(proc, IMFILTER_BREAK_PARAGRAPH);
  EmitBreak(proc, IMFILTER_BREAK_PARAGRAPH);
  proc.saveBlock.headerWritten = kHeaderWritten;
}

}  // namespace imfilter
