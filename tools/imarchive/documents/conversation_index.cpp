// SPDX-License-Identifier: Apache-2.0
#include "documents/conversation_index.h"

#include <cstdio>

#include "base/path_text.h"
#include "base/utc_time.h"
#include "documents/anomaly_anchor.h"
#include "imfilter/host/html_page.h"
#include "imfilter/host/html_renderer.h"
#include "imfilter/host/unicode_text.h"

namespace imarchive {
namespace {

using imfilter::host::DecodeUtf8;

// The table takes the window's width; below 40rem each row is a card with its column names as
// labels. A cell breaks a word only where the word alone is wider than the cell can be.
constexpr const char* kPageWidth = "none";
// The digits of a hash shown in its cell; the whole hash is one click away.
constexpr std::size_t kShownHashDigits = 12;
constexpr const char* kStyleSheet =
    "h1{font-size:1.4rem;margin:0 0 .5rem}h2{font-size:1.1rem;margin:1.5rem 0 .5rem}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{padding:.35rem .6rem;text-align:left;border-bottom:1px solid #ddd;"
    "overflow-wrap:break-word;vertical-align:top}"
    "th{background:#f0f0f0;white-space:nowrap}"
    "details.hash summary{cursor:pointer}details.hash[open] summary{display:none}"
    "p.made{color:#555;font-size:.9em}"
    "tbody tr:nth-child(even){background:#fafafa}"
    ".number{text-align:right;font-variant-numeric:tabular-nums}.unbroken{white-space:nowrap}"
    "code{font-size:.9em}"
    "ul.anomalies{margin:0;padding-left:1rem}"
    "@media (max-width:40rem){body{padding:.6rem}thead{display:none}"
    "table,tbody,tr,td{display:block;width:auto}"
    "tr{border:1px solid #ddd;border-radius:.4rem;margin:0 0 .6rem;padding:.3rem .2rem}"
    "td,td.number{border:0;padding:.1rem .5rem;text-align:left}"
    "td::before{content:attr(data-label) \": \";font-weight:600}}";

enum Column : std::size_t {
  kFolderColumn,
  kPartnerColumn,
  kDateColumn,
  kFirstColumn,
  kLastColumn,
  kLocalUserColumn,
  kMessagesColumn,
  kEventsColumn,
  kSha256Column,
  kAnomaliesColumn,
  kDocumentColumn,
};
constexpr const char* kColumns[] = {"Folder",      "Partner",    "Date",     "First record",
                                    "Last record", "Local user", "Messages", "Events",
                                    "SHA-256",     "Anomalies",  "Document"};
// The rows come sorted by folder, partner and date.
constexpr std::size_t kSortedColumns = 3;

bool IsNumberColumn(std::size_t column) {
  return column == kMessagesColumn || column == kEventsColumn;
}

// Dates, times and hashes read whole on one line; names and sentences wrap.
bool IsUnbrokenColumn(std::size_t column) {
  return column == kDateColumn || column == kFirstColumn || column == kLastColumn ||
         column == kSha256Column;
}

// A name or path as bytes, in its reversible form (always UTF-8, nothing replaced), escaped as
// the HTML renderer escapes archive text.
std::string Escaped(const std::string& bytes) {
  return imfilter::host::EscapeHtml(DecodeUtf8(ReversibleText(bytes)));
}
// A sentence of this program's own (UTF-8 that quotes no name), escaped.
std::string EscapedText(const std::string& text) {
  return imfilter::host::EscapeHtml(DecodeUtf8(text));
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string Cell(std::size_t column, const std::string& html) {
  std::string cell = std::string("<td data-label=\"") + kColumns[column] + "\"";
  if (IsNumberColumn(column)) cell += " class=\"number\"";
  if (IsUnbrokenColumn(column)) cell += " class=\"unbroken\"";
  return cell + ">" + html + "</td>";
}

// The anomalies as a list, each a link into `document` (relative, as written) at the place
// the anomaly is shown, or, for an archive without a document, to `fragment` in the index.
std::string AnomalyList(const std::vector<Anomaly>& anomalies,
                        const std::filesystem::path& document, const std::string& fragment) {
  if (anomalies.empty()) return "none";
  std::string html = "<ul class=\"anomalies\">";
  for (std::size_t i = 0; i < anomalies.size(); ++i) {
    std::string href = "#" + fragment;
    if (!document.empty()) {
      const std::string anchor = AnomalyAnchor(document, i);
      href = PercentEncodedPath(document) + (anchor.empty() ? "" : "#" + anchor);
    }
    html += "<li><a href=\"" + href + "\">" + EscapedText(anomalies[i].sentence) + "</a></li>";
  }
  return html + "</ul>";
}

// A record's time in UTC: the time of day alone when it falls on the archive's `date`, the
// whole of it in the element's datetime either way.
std::string TimeCell(const std::optional<uint32_t>& time, const std::string& date) {
  if (!time) return "none";
  const std::string full = IsoUtcTime(*time);
  const bool onTheDay =
      full.size() > date.size() && full.starts_with(date) && full[date.size()] == 'T';
  return "<time datetime=\"" + full + "\">" + (onTheDay ? full.substr(date.size() + 1) : full) +
         "</time>";
}

// The first digits of a hash, and the whole of it one click away (and selected for a copy
// with the rest of the row).
std::string HashCell(const std::string& sha256) {
  if (sha256.size() <= kShownHashDigits) return "<code>" + Escaped(sha256) + "</code>";
  return "<details class=\"hash\"><summary><code>" + Escaped(sha256.substr(0, kShownHashDigits)) +
         "\u2026</code></summary><code>" + Escaped(sha256) + "</code></details>";
}

// Where the archive lay in a disk image, below its document's link; a deleted one says so
// first.
std::string OriginNote(const std::string& origin) {
  if (origin.empty()) return {};
  return "<br><small class=\"origin\">" + Escaped(origin) + "</small>";
}

void WriteRow(std::ostream& out, const IndexRow& row) {
  const std::string document = PercentEncodedPath(row.document);
  const std::string link =
      "<a href=\"" + document + "\">" + Escaped(row.document.filename().string()) + "</a>";
  out << "<tr>" << Cell(kFolderColumn, Escaped(row.folderKind))
      << Cell(kPartnerColumn, Escaped(row.partner)) << Cell(kDateColumn, Escaped(row.date))
      << Cell(kFirstColumn, TimeCell(row.firstTime, row.date))
      << Cell(kLastColumn, TimeCell(row.lastTime, row.date))
      << Cell(kLocalUserColumn, Escaped(row.localUser))
      << Cell(kMessagesColumn, std::to_string(row.messages))
      << Cell(kEventsColumn, std::to_string(row.events))
      << Cell(kSha256Column, HashCell(row.sha256))
      << Cell(kAnomaliesColumn, AnomalyList(row.anomalies, row.document, ""))
      << Cell(kDocumentColumn, link + OriginNote(row.origin)) << "</tr>\n";
}

void WriteTable(std::ostream& out, const std::vector<IndexRow>& rows) {
  out << "<table>\n<thead><tr>";
  for (std::size_t column = 0; column < std::size(kColumns); ++column) {
    out << "<th scope=\"col\"" << (column < kSortedColumns ? " aria-sort=\"ascending\"" : "")
        << (IsNumberColumn(column) ? " class=\"number\"" : "") << ">" << kColumns[column]
        << "</th>";
  }
  out << "</tr></thead>\n<tbody>\n";
  for (const IndexRow& row : rows) WriteRow(out, row);
  out << "</tbody>\n</table>\n";
}

// Each problem is an item with the id `idPrefix` + its number, which the links of its
// anomalies (an archive that was read but not converted has no document) lead to.
void WriteProblems(std::ostream& out, const char* heading, const char* idPrefix,
                   const std::vector<IndexProblem>& list) {
  if (list.empty()) return;
  out << "<h2>" << heading << " (" << list.size() << ")</h2>\n<ul>\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const IndexProblem& problem = list[i];
    const std::string id = idPrefix + std::to_string(i + 1);
    out << "<li id=\"" << id << "\"><code>" << Escaped(problem.relative.generic_string())
        << "</code>: " << Escaped(problem.reason);
    if (!problem.anomalies.empty()) out << AnomalyList(problem.anomalies, {}, id);
    out << "</li>\n";
  }
  out << "</ul>\n";
}

// Each conversation across its days: its page, and each day's place on it.
void WriteConversationList(std::ostream& out, const std::vector<ConversationLink>& links) {
  if (links.empty()) return;
  out << "<h2>Conversations (" << links.size() << ")</h2>\n<ul class=\"conversations\">\n";
  for (const ConversationLink& link : links) {
    const std::string page = PercentEncodedPath(link.page);
    out << "<li><a href=\"" << page << "\">" << Escaped(link.partner) << "</a> ("
        << Escaped(link.folderKind) << "):";
    for (std::size_t i = 0; i < link.days.size(); ++i) {
      out << " <a href=\"" << page << "#" << link.anchors[i] << "\">"
          << (link.days[i].empty() ? "undated" : link.days[i]) << "</a>";
    }
    out << "</li>\n";
  }
  out << "</ul>\n<h2>Archives</h2>\n";
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string PercentEncodedPath(const std::filesystem::path& relative) {
  std::string url;
  for (const std::filesystem::path& part : relative) {
    if (!url.empty()) url += '/';
    for (const unsigned char c : part.string()) {
      if (IsUnreserved(c)) {
        url += static_cast<char>(c);
      } else {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        url += escape;
      }
    }
  }
  return url;
}

void WriteConversationIndex(std::ostream& out, const IndexContents& contents) {
  const std::string title = "Message archives of " + contents.profileName;
  out << imfilter::host::HtmlPageHead(title, "imarchive " IMARCHIVE_VERSION, kPageWidth,
                                      kStyleSheet)
      << "<body>\n<main>\n<h1>" << Escaped(title) << "</h1>\n<p>"
      << Counted(contents.conversations.size(), "conversation", "conversations") << " in "
      << Counted(contents.rows.size(), "archive", "archives");
  std::size_t anomalies = 0;
  for (const IndexRow& row : contents.rows) anomalies += row.anomalies.size();
  for (const IndexProblem& failure : contents.failures) anomalies += failure.anomalies.size();
  out << ", " << Counted(anomalies, "anomaly", "anomalies");
  if (!contents.failures.empty()) out << ", " << contents.failures.size() << " not converted";
  if (!contents.skipped.empty()) {
    out << ", " << Counted(contents.skipped.size(), "file", "files") << " skipped";
  }
  out << ".</p>\n";
  WriteConversationList(out, contents.conversations);
  WriteTable(out, contents.rows);
  WriteProblems(out, "Not converted", "failed-", contents.failures);
  WriteProblems(out, "Skipped", "skipped-", contents.skipped);
  out << "<p class=\"made\">Made <time>" << EscapedText(contents.made)
      << "</time> by imarchive " IMARCHIVE_VERSION ".</p>\n</main>\n</body>\n</html>\n";
}

}  // namespace imarchive
