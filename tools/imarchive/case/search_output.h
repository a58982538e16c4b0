// SPDX-License-Identifier: Apache-2.0
// The hits of a search as text (one line per hit, tab-separated, the matches in [[ ]]), JSON
// Lines, CSV (the matches as byte ranges of the message), a spreadsheet (the CSV's columns with
// their types: the times as dates, version, offset and message id numbers, everything else
// text) or a standalone HTML page (the matches marked, each hit linked to its message in the
// batch documents when they are given). Context messages (search -C) are marked as such, and
// the groups apart, as grep shows them.
#pragma once

#include <functional>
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

struct HitListing {
  // The hits in groups (search_context.h): without context, each hit alone.
  std::vector<std::vector<SearchHit>> groups;
  bool context = false;  // context was asked for: the groups are runs of conversations
  bool holders = false;  // the case holds several profiles: each entry names its holders
  // Some entry was read out of a disk image where its archive lies contiguous: the text output
  // gives each entry's offset in the image (empty for the others) after its offset.
  bool images = false;
  // The address of an entry's message in its batch document; none without the documents.
  std::function<std::string(const SearchHit&)> link;
};

// `title` heads the HTML page (the query, or the tag). For a spreadsheet, the rows as
// sheet_rows.h takes them.
void WriteHits(std::ostream& out, SearchFormat format, const HitListing& listing,
               const DisplayZone* zone, const std::string& title);

}  // namespace imarchive
