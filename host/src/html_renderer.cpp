// SPDX-License-Identifier: Apache-2.0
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
    ".archive{margin:0 0 1.2rem;padding:.6rem .9rem;border:2px solid #4a5a70;"
    "border-radius:.4rem;background:#eef2f7;font-size:.9em}"
    ".archive p{margin:0;min-height:0;padding-left:1.5em;text-indent:-1.5em}"
    ".archive .heading{font-weight:bold;font-size:1.1em;margin-bottom:.3rem;padding:0;"
    "text-indent:0}"
    ".label{font-weight:bold}"
    ".anomaly,.note{color:#8b1a00}"
    ".note{margin:.4rem 0 0;padding:.1rem .5rem;border-left:.3rem solid #c0392b;"
    "background:#fdecea;font-size:.9em}"
    ".marked{border-left:.3rem solid #c0392b;padding-left:2em}"
    ".date{font-weight:bold;background:#fff1b8}"
    "@media (max-width:30rem){body{padding:.6rem;font-size:.95rem}}"
    "@media print{body{max-width:none;padding:0;font-size:11pt}p{break-inside:avoid}"
    ".local{background:none}.archive{background:none}}";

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

// A tab in a message, as wide as the separator of two cells and a tab when copied.
constexpr std::string_view kTab = "<span class=\"tab\">\t</span>";
constexpr std::string_view kLineBreak = "<br>";
constexpr std::string_view kMarkOpen = "[!] ";

// The longest a code point becomes in the page: a tab (in message text) or an invisible
// character's name (anywhere else, "&quot;" being shorter).
constexpr std::size_t kLongestEscaped = kTab.size() > kLongestShown ? kTab.size() : kLongestShown;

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
  if (IsPrintableAscii(c)) {
    const std::string_view entity = EntityFor(c);
    if (!entity.empty()) return std::copy(entity.begin(), entity.end(), out);
    *out = static_cast<char>(c);
    return out + 1;
  }
  return WriteShown(c, out);  // no markup character in what it writes
}

// The same for message text, which keeps its tabs and line breaks.
char* WriteMessageCharacter(char32_t c, char32_t previous, char* out) {
  switch (IsPrintableAscii(c) ? TextLayout::Shown : LayoutOf(c, previous)) {
    case TextLayout::Tab:
      return std::copy(kTab.begin(), kTab.end(), out);
    case TextLayout::LineBreak:
      return std::copy(kLineBreak.begin(), kLineBreak.end(), out);
    case TextLayout::Nothing:
      return out;
    case TextLayout::Shown:
      break;
  }
  return WriteEscapedCharacter(c, out);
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
  out_.WriteEncoded(text, kLongestEscaped, [this](std::u32string_view piece, char* out) {
    const std::size_t written = WriteInPlainAsciiBlocksAfter<'&', '<', '>', '"', '\''>(
        piece, previous_, out,
        [](char32_t c, char32_t before, char* to) { return WriteMessageCharacter(c, before, to); });
    previous_ = piece.back();
    return written;
  });
}

std::string TitleBlockAnomalyId(std::size_t index) {
  return "anomaly-" + std::to_string(index + 1);
}

std::string RecordParagraphId(uint64_t offset) { return "record-" + std::to_string(offset); }

void HtmlRenderer::WriteLine(const char* role, std::string_view label, std::string_view text,
                             std::string_view id) {
  out_.Write("<p class=\"");
  out_.Write(role);
  if (!id.empty()) {
    out_.Write("\" id=\"");
    out_.Write(id);
  }
  out_.Write("\">");
  if (!label.empty()) {
    out_.Write("<span class=\"label\">");
    out_.Write(EscapeHtml(DecodeUtf8(label)));
    out_.Write(":</span> ");
  }
  out_.Write(EscapeHtml(DecodeUtf8(text)));
  out_.Write("</p>\n");
}

void HtmlRenderer::WriteTitleBlock(const TitleBlock& block) {
  out_.Write("<header class=\"archive\">\n");
  WriteLine("heading", {}, block.heading);
  for (const TitleField& field : block.fields) WriteLine("field", field.label, field.value);
  for (std::size_t i = 0; i < block.anomalies.size(); ++i) {
    WriteLine("anomaly", {}, std::string(kMarkOpen).append(block.anomalies[i]),
              TitleBlockAnomalyId(i));
  }
  out_.Write("</header>\n");
}

void HtmlRenderer::NoteNextParagraph(const ParagraphNote& note) { note_ = note; }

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
    previous_ = 0;
    if (note_) {
      for (const std::string& anomaly : note_->anomalies) {
        WriteLine("note", {}, std::string(kMarkOpen).append(anomaly));
      }
    }
    out_.Write("<p class=\"");
    out_.Write(RoleClass(paragraph.role));
    if (note_ && !note_->anomalies.empty()) out_.Write(" marked");
    if (note_ && note_->recordOffset) {
      out_.Write("\" id=\"");
      out_.Write(RecordParagraphId(*note_->recordOffset));
    }
    out_.Write("\">");
    if (note_ && !note_->date.empty()) {
      out_.Write("<span class=\"date\">[");
      out_.Write(EscapeHtml(DecodeUtf8(note_->date)));
      out_.Write("]</span> ");
    }
    note_.reset();
    if (columnar_) out_.Write(OpenCell(paragraph.tabStops, cellIndex_));
  }
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) {
      previous_ = 0;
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
