#include "imfilter/host/html_renderer.h"

#include <cstdio>

#include "imfilter/host/unicode_text.h"

namespace imfilter::host {
namespace {

constexpr double kTwipsPerInch = 1440.0;

// Readable on a phone (the page follows the screen's width and wraps long words) and in print
// (no width limit, paragraphs kept whole). Local lines have a light tint; each message line
// hangs its continuation lines under the name.
constexpr const char* kStyleSheet =
    ":root{color-scheme:light}"
    "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}"
    "body{margin:0 auto;max-width:46rem;padding:1rem;color:#000;background:#fff;"
    "font:1rem/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,Arial,sans-serif;"
    "overflow-wrap:anywhere}"
    "p{margin:0 0 .3rem;min-height:1.5em}"
    ".header{margin:0}"
    ".local,.partner,.text{padding-left:1.5em;text-indent:-1.5em}"
    ".local{background:#f3f3f3}"
    ".event{font-size:.95em}"
    ".cell{display:inline-block;vertical-align:top;text-indent:0}"
    ".tab{display:inline-block;width:2em}"
    "@media (max-width:30rem){body{padding:.6rem;font-size:.95rem}}"
    "@media print{body{max-width:none;padding:0;font-size:11pt}p{break-inside:avoid}"
    ".local{background:none}}";

const char* RoleClass(ParagraphRole role) {
  switch (role) {
    case ParagraphRole::Header:
      return "header";
    case ParagraphRole::Local:
      return "local";
    case ParagraphRole::Partner:
      return "partner";
    case ParagraphRole::Event:
      return "event";
    case ParagraphRole::Text:
      break;
  }
  return "text";
}

void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      AppendUtf8(out, c);
  }
}

std::string Escaped(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) AppendEscaped(out, DisplayCharacter(c));
  return out;
}

std::string ColourCss(Colour colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red(), colour.green(), colour.blue());
  return text;
}

std::string RunHtml(const Run& run) {
  const CharacterFormat& format = run.format;
  std::string html;
  if (format.colour) html += "<span style=\"color:" + ColourCss(*format.colour) + "\">";
  if (format.bold) html += "<b>";
  if (format.italic) html += "<i>";
  if (format.underline) html += "<u>";
  html += Escaped(run.text);
  if (format.underline) html += "</u>";
  if (format.italic) html += "</i>";
  if (format.bold) html += "</b>";
  if (format.colour) html += "</span>";
  return html;
}

// A columnar paragraph holds its text in cells, each as wide as the distance from the tab
// stop it starts at to the next one; the cell after the last tab stop takes what it needs.
std::string OpenCell(const std::vector<int32_t>& tabStops, std::size_t index) {
  if (index >= tabStops.size()) return "<span class=\"cell\">";
  const int32_t start = index == 0 ? 0 : tabStops[index - 1];
  const int32_t width = tabStops[index] - start;
  if (width <= 0) return "<span class=\"cell\">";
  char style[64];
  std::snprintf(style, sizeof style, "min-width:%.4gin", width / kTwipsPerInch);
  return std::string("<span class=\"cell\" style=\"") + style + "\">";
}

}  // namespace

void HtmlRenderer::BeginDocument(const StyleSheet&) {
  out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  if (!options_.generator.empty()) {
    out_ << "<meta name=\"generator\" content=\"" << Escaped(DecodeUtf8(options_.generator)) << "\">\n";
  }
  out_ << "<title>" << Escaped(DecodeUtf8(options_.title)) << "</title>\n"
       << "<style>" << kStyleSheet << "</style>\n</head>\n<body>\n<main>\n";
}

void HtmlRenderer::WriteParagraph(const Paragraph& paragraph) {
  std::string html;
  if (!paragraph.continuesPrevious) {
    columnar_ = !paragraph.tabStops.empty() || paragraph.cells.size() > 1;
    cellIndex_ = 0;
    html += std::string("<p class=\"") + RoleClass(paragraph.role) + "\">";
    if (columnar_) html += OpenCell(paragraph.tabStops, cellIndex_);
  }
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) {
      ++cellIndex_;
      html += columnar_ ? "</span>" + OpenCell(paragraph.tabStops, cellIndex_)
                        : std::string("<span class=\"tab\"></span>");
    }
    for (const Run& run : paragraph.cells[cell].runs) html += RunHtml(run);
  }
  if (!paragraph.continuesNext) {
    if (columnar_) html += "</span>";
    html += "</p>\n";
  }
  out_ << html;
}

void HtmlRenderer::EndDocument() {
  out_ << "</main>\n</body>\n</html>\n";
  out_.flush();
}

}  // namespace imfilter::host
