// SPDX-License-Identifier: Apache-2.0
// Plain UTF-8 text: one line per paragraph, columns padded with spaces to the paragraph's
// tab stops. Formatting and colours are not shown. A tab in a message stays a tab, a line
// break in it starts an indented line. The title block stands between two rules of '=',
// and a paragraph's note as lines beginning "[!] " before it, its date in brackets at its
// start.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string_view>

#include "imfilter/host/output_buffer.h"
#include "imfilter/host/renderer.h"

namespace imfilter::host {

class TextRenderer final : public Renderer {
 public:
  explicit TextRenderer(std::ostream& out) : out_(out) {}
  void BeginDocument(const StyleSheet& styles) override;
  void WriteTitleBlock(const TitleBlock& block) override;
  void NoteNextParagraph(const ParagraphNote& note) override;
  void WriteParagraph(const Paragraph& paragraph) override;
  void EndDocument() override;

 private:
  void PadToNextTabStop(const Paragraph& paragraph);
  // `utf8` shown as archive text is, and a line break.
  void WriteShownLine(std::string_view utf8);

  OutputBuffer out_;
  std::size_t column_ = 0;             // characters written on the current line
  std::optional<ParagraphNote> note_;  // for the next paragraph
  char32_t previous_ = 0;              // the last character written of the current cell
};

}  // namespace imfilter::host
