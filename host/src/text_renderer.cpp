#include "imfilter/host/text_renderer.h"

#include "imfilter/host/unicode_text.h"

namespace imfilter::host {
namespace {

// Columns on a text line: a character is taken as 1/12 inch wide (a 10-point monospaced
// font), so the filter's tab stops at 1.5 and 3 inches fall on columns 18 and 36. Beyond the
// last tab stop, stops follow every half inch, as in word processors.
constexpr int32_t kTwipsPerCharacter = 120;
constexpr std::size_t kDefaultTabInterval = 720 / kTwipsPerCharacter;

std::size_t ColumnOf(int32_t twips) {
  return twips > 0 ? static_cast<std::size_t>(twips / kTwipsPerCharacter) : 0;
}

}  // namespace

void TextRenderer::BeginDocument(const StyleSheet&) {}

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
  if (!paragraph.continuesPrevious) column_ = 0;
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) PadToNextTabStop(paragraph);
    for (const Run& run : paragraph.cells[cell].runs) {
      out_.WriteEncoded(run.text, kLongestUtf8Sequence, WriteDisplayUtf8);
      column_ += run.text.size();
    }
  }
  if (!paragraph.continuesNext) out_.Write('\n');
}

void TextRenderer::EndDocument() { out_.Flush(); }

}  // namespace imfilter::host
