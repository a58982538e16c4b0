#include "imfilter/host/html_renderer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "ascii_blocks.h"
#include "imfilter/host/html_page.h"
#include "imfilter/host/unicode_text.h"

namespace imfilter::host {
namespace {

constexpr double kTwipsPerInch = 1440.0;

// Readable on a phone (the page follows the screen's width and wraps long words) and in print
// (no width limit, paragraphs kept whole). Local lines have a light tint; each message line
// hangs its continuation lines under the name.
constexpr const char* kPageWidth = "46rem";
constexpr const char* kStyleSheet =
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

// The longest a code point becomes in the page: "&quot;".
constexpr std::size_t kLongestEscaped = 6;

// The characters HTML gives a meaning, and their entities.
std::string_view EntityFor(char32_t c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return {};
  }
}

// Printable ASCII (the end of a run, a block with markup in it) is its own display character.
char* WriteEscapedCharacter(char32_t c, char* out) {
  const char32_t shown = IsPrintableAscii(c) ? c : DisplayCharacter(c);
  const std::string_view entity = EntityFor(shown);
  if (!entity.empty()) return std::copy(entity.begin(), entity.end(), out);
  if (IsPrintableAscii(shown)) {
    *out = static_cast<char>(shown);
    return out + 1;
  }
  return WriteUtf8(shown, out);
}

// What the reader sees of `text`, escaped, at `out` with room for kLongestEscaped bytes per
// code point; returns the number of bytes written.
std::size_t WriteEscapedText(std::u32string_view text, char* out) {
  return WriteInPlainAsciiBlocks<'&', '<', '>', '"', '\''>(
      text, out, [](char32_t c, char* to) { return WriteEscapedCharacter(c, to); });
}


// "#rrggbb", in lower case.
std::string ColourCss(Colour colour) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (const uint8_t part : {colour.red(), colour.green(), colour.blue()}) {
    text += kDigits[part >> 4];
    text += kDigits[part & 0xF];
  }
  return text;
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

std::string EscapeHtml(std::u32string_view text) {
  std::string out(text.size() * kLongestEscaped, '\0');
  out.resize(WriteEscapedText(text, out.data()));
  return out;
}

void HtmlRenderer::BeginDocument(const StyleSheet&) {
  out_.Write(HtmlPageHead(options_.title, options_.generator, kPageWidth, kStyleSheet));
  out_.Write("<body>\n<main>\n");
}

void HtmlRenderer::WriteEscaped(std::u32string_view text) {
  out_.WriteEncoded(text, kLongestEscaped, WriteEscapedText);
}

void HtmlRenderer::WriteRun(const Run& run) {
  const CharacterFormat& format = run.format;
  if (format.colour) {
    out_.Write("<span style=\"color:");
    out_.Write(ColourCss(*format.colour));
    out_.Write("\">");
  }
  if (format.bold) out_.Write("<b>");
  if (format.italic) out_.Write("<i>");
  if (format.underline) out_.Write("<u>");
  WriteEscaped(run.text);
  if (format.underline) out_.Write("</u>");
  if (format.italic) out_.Write("</i>");
  if (format.bold) out_.Write("</b>");
  if (format.colour) out_.Write("</span>");
}

void HtmlRenderer::WriteParagraph(const Paragraph& paragraph) {
  if (!paragraph.continuesPrevious) {
    columnar_ = !paragraph.tabStops.empty() || paragraph.cells.size() > 1;
    cellIndex_ = 0;
    out_.Write("<p class=\"");
    out_.Write(RoleClass(paragraph.role));
    out_.Write("\">");
    if (columnar_) out_.Write(OpenCell(paragraph.tabStops, cellIndex_));
  }
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) {
      ++cellIndex_;
      if (columnar_) {
        out_.Write("</span>");
        out_.Write(OpenCell(paragraph.tabStops, cellIndex_));
      } else {
        out_.Write("<span class=\"tab\"></span>");
      }
    }
    for (const Run& run : paragraph.cells[cell].runs) WriteRun(run);
  }
  if (!paragraph.continuesNext) {
    if (columnar_) out_.Write("</span>");
    out_.Write("</p>\n");
  }
}

void HtmlRenderer::EndDocument() {
  out_.Write("</main>\n</body>\n</html>\n");
  out_.Flush();
}

}  // namespace imfilter::host
