// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/text_renderer.h"

#include <algorithm>
#include <string_view>

#include "ascii_blocks.h"
#include "imfilter/host/unicode_text.h"

namespace imfilter::host {
namespace {

// Columns on a text line: a character is taken as 1/12 inch wide (a 10-point monospaced
// font), so the filter's tab stops at 1.5 and 3 inches fall on columns 18 and 36. Beyond the
// last tab stop, stops follow every half inch, as in word processors.
constexpr int32_t kTwipsPerCharacter = 120;
constexpr std::size_t kDefaultTabInterval = 720 / kTwipsPerCharacter;

// A line break inside a message starts a line indented by this much, so every line of a
// message stands under the line that names its sender and none of them reads as a message of
// its own.
constexpr std::string_view kLineBreak = "\n    ";
// The longest a code point of archive text becomes.
constexpr std::size_t kLongestWritten = kLineBreak.size() > kLongestShown ? kLineBreak.size()
                                                                          : kLongestShown;

// The rule above and below the title block.
constexpr std::string_view kTitleRule =
    "================================================================\n";
constexpr std::string_view kMarkOpen = "[!] ";

std::size_t ColumnOf(int32_t twips) {
  return twips > 0 ? static_cast<std::size_t>(twips / kTwipsPerCharacter) : 0;
}

char* WriteTextCharacter(char32_t c, char32_t previous, char* out) {
  if (IsPrintableAscii(c)) {  // the end of a run, or a block with other characters in it
    *out = static_cast<char>(c);
    return out + 1;
  }
  switch (LayoutOf(c, previous)) {
    case TextLayout::Tab:
      *out = '\t';
      return out + 1;
    case TextLayout::LineBreak:
      return std::copy(kLineBreak.begin(), kLineBreak.end(), out);
    case TextLayout::Nothing:
      return out;
    case TextLayout::Shown:
      break;
  }
  return WriteShown(c, out);
}

}  // namespace

void TextRenderer::BeginDocument(const StyleSheet&) {}

void TextRenderer::WriteShownLine(std::string_view utf8) {
  out_.Write(DisplayUtf8(DecodeUtf8(utf8)));
  out_.Write('\n');
}

void TextRenderer::WriteTitleBlock(const TitleBlock& block) {
  out_.Write(kTitleRule);
  WriteShownLine(block.heading);
  for (const TitleField& field : block.fields) WriteShownLine(field.label + ": " + field.value);
  for (const std::string_view anomaly : block.anomalies) {
    out_.Write("  ");
    WriteShownLine(std::string(kMarkOpen).append(anomaly));
  }
  out_.Write(kTitleRule);
}

void TextRenderer::NoteNextParagraph(const ParagraphNote& note) { note_ = note; }

void TextRenderer::PadToNextTabStop(const Paragraph& paragraph) {
  std::size_t target = 0;
  for (int32_t stop : paragraph.tabStops) {
    if (ColumnOf(stop) > column_) {
      target = ColumnOf(stop);
      break;
    }
  }
  if (target == 0) target = (column_ / kDefaultTabInterval + 1) * kDefaultTabInterval;
  for (; column_ < target; ++column_) out_.Write(' ');
}

void TextRenderer::WriteParagraph(const Paragraph& paragraph) {
  if (!paragraph.continuesPrevious) {
    column_ = 0;
    previous_ = 0;
    if (note_) {
      for (const std::string& anomaly : note_->anomalies) {
        WriteShownLine(std::string(kMarkOpen).append(anomaly));
      }
      if (!note_->date.empty()) {
        const std::string date = DisplayUtf8(DecodeUtf8("[" + note_->date + "] "));
        out_.Write(date);
        column_ += date.size();
      }
      note_.reset();
    }
  }
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) {
      PadToNextTabStop(paragraph);
      previous_ = 0;
    }
    for (const Run& run : paragraph.cells[cell].runs) {
      out_.WriteEncoded(run.text, kLongestWritten, [this](std::u32string_view piece, char* out) {
        const std::size_t written = WriteInPlainAsciiBlocksAfter(
            piece, previous_, out, [](char32_t c, char32_t before, char* to) {
              return WriteTextCharacter(c, before, to);
            });
        previous_ = piece.back();
        return written;
      });
      column_ += run.text.size();
    }
  }
  if (!paragraph.continuesNext) out_.Write('\n');
}

void TextRenderer::EndDocument() { out_.Flush(); }

}  // namespace imfilter::host
