#include "conversation_index.h"

#include <cstdio>

#include "imfilter/host/html_page.h"
#include "imfilter/host/html_renderer.h"
#include "imfilter/host/unicode_text.h"

namespace imarchive {
namespace {

using imfilter::host::DecodeUtf8;

// Rows follow the screen; below 40rem each row is a card with its column names as labels.
constexpr const char* kPageWidth = "60rem";
constexpr const char* kStyleSheet =
    "h1{font-size:1.4rem;margin:0 0 .5rem}h2{font-size:1.1rem;margin:1.5rem 0 .5rem}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{padding:.35rem .6rem;text-align:left;border-bottom:1px solid #ddd}"
    "th{background:#f0f0f0;white-space:nowrap;user-select:none}"
    "th[aria-sort=ascending]::after{content:\" \\25B2\";font-size:.7em}"
    "th:not([aria-sort])::after{content:\" \\21C5\";color:#999;font-size:.7em}"
    "tbody tr:nth-child(even){background:#fafafa}"
    ".number{text-align:right;font-variant-numeric:tabular-nums}"
    "code{font-size:.9em}"
    "@media (max-width:40rem){body{padding:.6rem}thead{display:none}"
    "table,tbody,tr,td{display:block;width:auto}"
    "tr{border:1px solid #ddd;border-radius:.4rem;margin:0 0 .6rem;padding:.3rem .2rem}"
    "td,td.number{border:0;padding:.1rem .5rem;text-align:left}"
    "td::before{content:attr(data-label) \": \";font-weight:600}}";

constexpr const char* kColumns[] = {"Folder",     "Partner",    "Date",
                                    "Local user", "Paragraphs", "Document"};
// The rows come sorted by folder, partner and date.
constexpr std::size_t kSortedColumns = 3;
constexpr std::size_t kNumberColumn = 4;

// UTF-8 text, whatever bytes it holds, escaped as the HTML renderer escapes archive text.
std::string Escaped(const std::string& text) { return imfilter::host::EscapeHtml(DecodeUtf8(text)); }

// Compares ASCII ranges directly, so the locale has no say and every byte from 0x80 up is false
// and gets encoded.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string Cell(std::size_t column, const std::string& html) {
  std::string cell = std::string("<td data-label=\"") + kColumns[column] + "\"";
  if (column == kNumberColumn) cell += " class=\"number\"";
  return cell + ">" + html + "</td>";
}

void WriteRow(std::ostream& out, const IndexRow& row) {
  const std::string link = "<a href=\"" + PercentEncodedPath(row.document) + "\">" +
                           Escaped(row.document.filename().string()) + "</a>";
  out << "<tr>" << Cell(0, Escaped(row.folderKind)) << Cell(1, Escaped(row.partner))
      << Cell(2, Escaped(row.date)) << Cell(3, Escaped(row.localUser))
      << Cell(4, std::to_string(row.paragraphs)) << Cell(5, link) << "</tr>\n";
}

void WriteTable(std::ostream& out, const std::vector<IndexRow>& rows) {
  out << "<table>\n<thead><tr>";
  for (std::size_t column = 0; column < std::size(kColumns); ++column) {
    out << "<th scope=\"col\"" << (column < kSortedColumns ? " aria-sort=\"ascending\"" : "")
        << (column == kNumberColumn ? " class=\"number\"" : "") << ">" << kColumns[column]
        << "</th>";
  }
  out << "</tr></thead>\n<tbody>\n";
  for (const IndexRow& row : rows) WriteRow(out, row);
  out << "</tbody>\n</table>\n";
}

void WriteProblems(std::ostream& out, const char* heading, const std::vector<IndexProblem>& list) {
  if (list.empty()) return;
  out << "<h2>" << heading << " (" << list.size() << ")</h2>\n<ul>\n";
  for (const IndexProblem& problem : list) {
    out << "<li><code>" << Escaped(problem.relative.generic_string())
        << "</code>: " << Escaped(problem.reason) << "</li>\n";
  }
  out << "</ul>\n";
}

// Only a count of exactly 1 takes the singular: 0 gives "0 anomalies", 1 gives "1 anomaly".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Works component by component, so the separators stay as '/' while bytes inside a name are
// encoded: "a b/c#.html" becomes "a%20b/c%23.html". The path must be relative, since a leading
// root would be a component of its own and come out as %2F.
std::string PercentEncodedPath(const std::filesystem::path& relative) {
  std::string url;
  for (const std::filesystem::path& part : relative) {
    if (!url.empty()) url += '/';
    // The byte must be unsigned: a negative char would widen to a large value and print more than
    // two hex digits. The buffer below holds exactly '%', two digits and the terminating null.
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
      << Counted(contents.rows.size(), "conversation", "conversations");
  if (!contents.failures.empty()) out << ", " << contents.failures.size() << " not converted";
  if (!contents.skipped.empty()) {
    out << ", " << Counted(contents.skipped.size(), "file", "files") << " skipped";
  }
  out << ".</p>\n";
  WriteTable(out, contents.rows);
  WriteProblems(out, "Not converted", contents.failures);
  WriteProblems(out, "Skipped", contents.skipped);
  out << "</main>\n</body>\n</html>\n";
}

}  // namespace imarchive
