// SPDX-License-Identifier: Apache-2.0
#include "case/search_output.h"

#include <algorithm>

#include "base/utc_time.h"
#include "evidence/damage_recovery.h"
#include "evidence/image_origin.h"
#include "outputs/csv_writer.h"
#include "outputs/html_text.h"
#include "outputs/json_writer.h"
#include "outputs/sheet_rows.h"

namespace imarchive {
namespace {

// Renders a listing of hit groups in the format asked for. WriteHits picks the format and walks
// the groups, and a row function turns each hit into a line or a table row. CSV and spreadsheet
// rows share CellsOf, whose fixed columns kFieldNames names, while text, JSON and HTML leave out
// columns or fields according to the listing's flags and a null zone. Text and HTML show the
// matches inside the message through Marked; the other formats give them as byte ranges beside it.
constexpr std::string_view kTextMatchOpen = "[[";
constexpr std::string_view kTextMatchClose = "]]";

// The order is that of the cells in CellsOf, and the two must change together: a name added or
// moved here alone would head the wrong column. SearchSheetColumns also picks each column's type
// by these names.
const std::vector<std::string> kFieldNames = {
    "datetime",  "local_datetime", "timestamp_desc", "partner",        "sender",
    "direction", "folder",         "message",        "matches",        "source_file",
    "profile",   "version",        "offset",         kImageOffsetName, "sha256",
    "recovered", "damaged",        "message_id",     "context",        "held_by"};

// Between the groups of context, as grep writes it.
constexpr std::string_view kGroupSeparator = "--";

std::string Holders(const SearchHit& hit) {
  std::string joined;
  for (const std::string& holder : hit.holders) joined += (joined.empty() ? "" : ", ") + holder;
  return joined;
}

// A null `zone` means no local time was asked for. The empty text lets CellsOf keep its column
// count; the other writers test `zone` themselves and drop the column.
std::string LocalTime(const SearchHit& hit, const DisplayZone* zone) {
  return zone != nullptr ? zone->LocalText(static_cast<uint32_t>(hit.time)) : std::string();
}

// `text` with each match between `open` and `close`, every piece passed through `piece`.
template <typename Piece>
std::string Marked(const SearchHit& hit, std::string_view open, std::string_view close,
                   Piece piece) {
  std::string out;
  std::size_t at = 0;
  for (const auto& [begin, end] : hit.matches) {
    // Needs the matches in ascending order. One that begins before the end of the last one marked,
    // or runs past the text, is left unmarked, but its text is still written. In "abcdef", the
    // ranges 1-3 and 2-5 give "a[[bc]]def". Without the first test, `begin - at` would wrap around
    // and the rest of the text would be written twice.
    if (begin < at || end > hit.text.size()) continue;
    // The ranges count bytes of the raw text, so it is cut first and each part converted after;
    // escaping the whole text first would shift them. `open` and `close` skip `piece`, which keeps
    // <mark> a tag.
    out += piece(std::string_view(hit.text).substr(at, begin - at));
    out += open;
    out += piece(std::string_view(hit.text).substr(begin, end - begin));
    out += close;
    at = end;
  }
  return out + piece(std::string_view(hit.text).substr(at));
}

// The hit's offset in its disk image, as text; empty where there is none.
std::string ImageOffsetText(const SearchHit& hit) {
  return hit.imageOffset ? std::to_string(*hit.imageOffset) : std::string();
}

// The version is named from 2 up, so version 2 of "a.db" reads "a.db (version 2)". An entry both
// recovered and damaged is labelled as recovered alone.
std::string Source(const SearchHit& hit) {
  const std::string source =
      hit.version > 1 ? hit.path + " (version " + std::to_string(hit.version) + ")" : hit.path;
  if (hit.recovered) return source + " (" + std::string(kRecoveredLabel) + ")";
  if (hit.damaged) return source + " (" + std::string(kDamagedLabel) + ")";
  return source;
}

void WriteText(std::ostream& out, const SearchHit& hit, const DisplayZone* zone,
               const HitListing& listing) {
  if (listing.context) out << (hit.context ? "context" : "hit") << '\t';
  out << IsoUtcTime(static_cast<uint32_t>(hit.time)) << '\t';
  if (zone != nullptr) out << LocalTime(hit, zone) << '\t';
  out << hit.partner << '\t' << hit.sender << '\t'
      << Marked(hit, kTextMatchOpen, kTextMatchClose,
                [](std::string_view piece) { return std::string(piece); })
      << '\t' << Source(hit) << '\t' << hit.offset;
  // Depends on the listing, not on this hit: a hit without an image offset leaves its column
  // empty, and the SHA-256 stays in the same column on every line.
  if (listing.images) out << '\t' << ImageOffsetText(hit);
  out << '\t' << hit.sha256;
  if (listing.holders) out << '\t' << Holders(hit);
  out << '\n';
}

// `line` is the room each row is made in, kept from one row to the next.
void WriteJson(std::ostream& out, const SearchHit& hit, const DisplayZone* zone,
               const HitListing& listing, std::string& line) {
  // Clearing drops the last row, which would otherwise be written again with this one.
  line.clear();
  JsonWriter json(line);
  json.BeginObject();
  json.Field("datetime", IsoUtcTime(static_cast<uint32_t>(hit.time)));
  if (zone != nullptr) json.Field("local_datetime", LocalTime(hit, zone));
  json.Field("timestamp_desc", hit.kind);
  json.Field("partner", hit.partner);
  json.Field("sender", hit.sender);
  json.Field("direction", hit.direction);
  json.Field("folder", hit.folder);
  json.Field("message", hit.text);
  json.Key("matches");
  json.BeginArray();
  // Each match is a pair of begin and end, the end exclusive: "world" in "hello world" is 6 and
  // 11. All ranges are given, even those Marked would leave unmarked.
  for (const auto& [begin, end] : hit.matches) {
    json.BeginArray();
    json.Number(begin);
    json.Number(end);
    json.EndArray();
  }
  json.EndArray();
  json.Field("source_file", hit.path);
  json.Field("profile", hit.profile);
  json.Field("version", hit.version);
  json.Field("offset", hit.offset);
  // Left out where the hit has none, whatever `listing.images` says, so a reader must allow for
  // the field's absence.
  if (hit.imageOffset) json.Field(kImageOffsetName, *hit.imageOffset);
  json.Field("sha256", hit.sha256);
  json.Key("recovered");
  json.Bool(hit.recovered);
  json.Key("damaged");
  json.Bool(hit.damaged);
  json.Field("message_id", hit.id);
  if (listing.context) {
    json.Key("context");
    json.Bool(hit.context);
  }
  if (listing.holders) {
    json.Key("held_by");
    json.BeginArray();
    for (const std::string& holder : hit.holders) json.String(holder);
    json.EndArray();
  }
  json.EndObject();
  out << line << '\n';
}

// The cells of the CSV's and the spreadsheet's row of `hit`.
std::vector<std::string> CellsOf(const SearchHit& hit, const DisplayZone* zone) {
  // Ranges are parted by spaces, the end exclusive: matches on both words of "hello world" give
  // "0-5 6-11". A context message without matches leaves the cell empty.
  std::string ranges;
  for (const auto& [begin, end] : hit.matches) {
    ranges += (ranges.empty() ? "" : " ") + std::to_string(begin) + "-" + std::to_string(end);
  }
  return {IsoUtcTime(static_cast<uint32_t>(hit.time)),
          LocalTime(hit, zone),
          hit.kind,
          hit.partner,
          hit.sender,
          hit.direction,
          hit.folder,
          hit.text,
          ranges,
          hit.path,
          hit.profile,
          std::to_string(hit.version),
          std::to_string(hit.offset),
          ImageOffsetText(hit),
          hit.sha256,
          hit.recovered ? "true" : "false",
          hit.damaged ? "true" : "false",
          std::to_string(hit.id),
          hit.context ? "context" : "hit",
          Holders(hit)};
}

void WriteSheetRow(std::ostream& out, const SearchHit& hit, const DisplayZone* zone) {
  std::string line;
  AppendSheetRow(line, CellsOf(hit, zone));
  out << line;
}

// Styled within the page so that it stands alone. The class names are those WriteHtmlRow and
// WriteHtml put on their tags.
constexpr const char* kPageStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111}"
    "table{border-collapse:collapse;width:100%;font-size:0.9em}"
    "th,td{border:1px solid #bbb;padding:0.3em 0.5em;vertical-align:top;text-align:left}"
    "th{background:#eee}mark{background:#ffe066}tr.context td{color:#555}"
    "tbody.group{border-top:3px solid #888}.mono{font-family:monospace;font-size:0.85em;"
    "word-break:break-all}";

void WriteHtmlRow(std::ostream& out, const SearchHit& hit, const DisplayZone* zone,
                  const HitListing& listing) {
  // Every value passes through Html, whatever its source: the case's own columns are
  // outside data like the messages.
  out << "<tr" << (hit.context ? " class=\"context\"" : "") << "><td>"
      << Html(IsoUtcTime(static_cast<uint32_t>(hit.time))) << "</td>";
  // The head of the table in WriteHtml tests `zone` too; both must agree or the columns shift.
  if (zone != nullptr) out << "<td>" << Html(LocalTime(hit, zone)) << "</td>";
  out << "<td>" << Html(hit.partner) << "</td><td>" << Html(hit.sender) << "</td><td>"
      << Marked(hit, "<mark>", "</mark>", Html) << "</td><td class=\"mono\">";
  // Calling an empty std::function throws, hence the test. An empty address leaves the source as
  // plain text, and the closing tag below depends on the same test.
  const std::string link = listing.link ? listing.link(hit) : std::string();
  if (!link.empty()) out << "<a href=\"" << Html(link) << "\">";
  out << Html(Source(hit)) << "<br>offset " << hit.offset;
  if (hit.imageOffset) out << ", at byte " << *hit.imageOffset << " of the image";
  if (!link.empty()) out << "</a>";
  out << "<br>SHA-256 " << Html(hit.sha256);
  if (listing.holders) out << "<br>held by " << Html(Holders(hit));
  out << "</td></tr>\n";
}

void WriteHtml(std::ostream& out, const HitListing& listing, const DisplayZone* zone,
               const std::string& title) {
  std::size_t hits = 0;
  for (const std::vector<SearchHit>& group : listing.groups) {
    // Counts the entries that are not context: a run of five messages around two hits adds 2.
    hits += static_cast<std::size_t>(std::ranges::count(group, false, &SearchHit::context));
  }
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Search: "
      << Html(title) << "</title>\n<style>" << kPageStyle << "</style>\n</head>\n<body>\n"
      << "<h1>Search: " << Html(title) << "</h1>\n<p>" << hits << (hits == 1 ? " hit" : " hits")
      << "</p>\n<table>\n<thead><tr><th>UTC</th>";
  if (zone != nullptr) out << "<th>" << Html(zone->Name()) << "</th>";
  out << "<th>Partner</th><th>Sender</th><th>Message</th><th>Source</th></tr></thead>\n";
  // By reference, since the first group is recognised by its address. Without context a single
  // body holds all rows: the first group opens it and it is closed after the loop.
  for (const std::vector<SearchHit>& group : listing.groups) {
    // Each group of context a body of its own, set apart.
    if (listing.context)
      out << "<tbody class=\"group\">\n";
    else if (&group == &listing.groups.front())
      out << "<tbody>\n";
    for (const SearchHit& hit : group) WriteHtmlRow(out, hit, zone, listing);
    if (listing.context) out << "</tbody>\n";
  }
  // With no groups the loop opened no body, so one is opened here to match the closing tag.
  if (!listing.context) out << (listing.groups.empty() ? "<tbody>\n" : "") << "</tbody>\n";
  out << "</table>\n</body>\n</html>\n";
}

}  // namespace

std::vector<SheetColumn> SearchSheetColumns() {
  std::vector<SheetColumn> columns;
  for (const std::string& name : kFieldNames) {
    // Goes by name, so a renamed field falls back to text unless it is renamed here too. The
    // ranges of `matches` stay text.
    const CellType type =
        name == "datetime" || name == "local_datetime" ? CellType::Time
        : name == "version" || name == "offset" || name == kImageOffsetName || name == "message_id"
            ? CellType::Number
            : CellType::Text;
    columns.push_back({name, type});
  }
  return columns;
}

void WriteHits(std::ostream& out, SearchFormat format, const HitListing& listing,
               const DisplayZone* zone, const std::string& title) {
  switch (format) {
    case SearchFormat::Html:
      WriteHtml(out, listing, zone, title);
      return;
    case SearchFormat::Csv:
      // Written even when there are no hits, so the file still names its columns.
      WriteCsvRow(out, kFieldNames);
      for (const std::vector<SearchHit>& group : listing.groups) {
        for (const SearchHit& hit : group) WriteCsvRow(out, CellsOf(hit, zone));
      }
      return;
    case SearchFormat::Xlsx:
      // No heading row is written here; SearchSheetColumns gives the names and types.
      for (const std::vector<SearchHit>& group : listing.groups) {
        for (const SearchHit& hit : group) WriteSheetRow(out, hit, zone);
      }
      return;
    case SearchFormat::JsonLines: {
      std::string line;
      for (const std::vector<SearchHit>& group : listing.groups) {
        for (const SearchHit& hit : group) WriteJson(out, hit, zone, listing, line);
      }
      return;
    }
    case SearchFormat::Text:
      for (const std::vector<SearchHit>& group : listing.groups) {
        // Three groups get two separators. Without context every hit is its own group, and a
        // separator would fall between all the lines.
        if (listing.context && &group != &listing.groups.front()) out << kGroupSeparator << '\n';
        for (const SearchHit& hit : group) WriteText(out, hit, zone, listing);
      }
      return;
  }
}

}  // namespace imarchive
