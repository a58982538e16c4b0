// SPDX-License-Identifier: Apache-2.0
// The hits of a search as text (one line per hit, tab-separated, the matches in [[ ]]), JSON
// Lines, CSV (the matches as byte ranges of the message), a spreadsheet (the CSV's columns with
// their types: the times as dates, version and offset numbers, everything else text) or a
// standalone HTML page (the matches marked).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "case/search_query.h"
#include "outputs/output_formats.h"
#include "outputs/xlsx_workbook.h"

namespace imarchive {

enum class SearchFormat { Text, JsonLines, Csv, Xlsx, Html };

inline constexpr OfferedFormat<SearchFormat> kSearchFormats[] = {
    {FormatId::Text, SearchFormat::Text},
    {FormatId::JsonLines, SearchFormat::JsonLines},
    {FormatId::Csv, SearchFormat::Csv},
    {FormatId::Xlsx, SearchFormat::Xlsx},
    {FormatId::Html, SearchFormat::Html}};

// The columns of the spreadsheet, in the CSV's order, with their types.
std::vector<SheetColumn> SearchSheetColumns();

// For a spreadsheet, the rows as sheet_rows.h takes them.
void WriteHits(std::ostream& out, SearchFormat format, const std::vector<SearchHit>& hits,
               const DisplayZone* zone, const std::string& query);

}  // namespace imarchive
