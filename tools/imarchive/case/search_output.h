// SPDX-License-Identifier: Apache-2.0
// The hits of a search as text (one line per hit, tab-separated, the matches in [[ ]]), JSON
// Lines, CSV (the matches as byte ranges of the message) or a standalone HTML page (the
// matches marked).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "case/search_query.h"
#include "outputs/output_formats.h"

namespace imarchive {

enum class SearchFormat { Text, JsonLines, Csv, Html };

inline constexpr OfferedFormat<SearchFormat> kSearchFormats[] = {
    {FormatId::Text, SearchFormat::Text},
    {FormatId::JsonLines, SearchFormat::JsonLines},
    {FormatId::Csv, SearchFormat::Csv},
    {FormatId::Html, SearchFormat::Html}};

void WriteHits(std::ostream& out, SearchFormat format, const std::vector<SearchHit>& hits,
               const DisplayZone* zone, const std::string& query);

}  // namespace imarchive
