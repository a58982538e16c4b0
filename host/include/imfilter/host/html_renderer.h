// SPDX-License-Identifier: Apache-2.0
// A standalone HTML page in UTF-8: one <p> per paragraph with a class for its role (header,
// local, partner, event, text), bold, italic and underline as <b>, <i> and <u>, colours
// inline, header columns as cells as wide as the tab stops place them, tabs and line breaks
// in a message as a tab's space and <br>. Every character of the archive is escaped; the page
// has no script and loads nothing. The title block is a framed <header class="archive"> of
// lines; a paragraph's anomalies stand before it as <p class="note"> lines and mark it
// ("marked"), its date at its start as <span class="date">; the first paragraph of a record has
// an id of its offset (RecordParagraphId).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "imfilter/host/output_buffer.h"
#include "imfilter/host/renderer.h"

namespace imfilter::host {

// `text` as HTML text or attribute value, the way the renderer writes archive text: control
// characters and what is no character as their display symbols, markup characters as
// references.
std::string EscapeHtml(std::u32string_view text);

// The id of the title block's line for the anomaly at `index` (from 0) of its list, for links
// into the document from outside it (batch's index): "anomaly-1" for the first.
std::string TitleBlockAnomalyId(std::size_t index);

// The id of the paragraph of the record at `offset` in the archive, for links to a message
// from outside the document (search's hits): "record-220" for the record at byte 220. A
// record's first paragraph holds it, each offset once.
std::string RecordParagraphId(uint64_t offset);

class HtmlRenderer final : public Renderer {
 public:
  HtmlRenderer(std::ostream& out, PageOptions options) : out_(out), options_(std::move(options)) {}
  void BeginDocument(const StyleSheet& styles) override;
  void WriteTitleBlock(const TitleBlock& block) override;
  void NoteNextParagraph(const ParagraphNote& note) override;
  void WriteParagraph(const Paragraph& paragraph) override;
  void EndDocument() override;

 private:
  void WriteRun(const Run& run);
  void WriteEscaped(std::u32string_view text);
  // A line of the host's own: <p class="ROLE" id="ID">, the id when there is one, the label
  // in bold when there is one.
  void WriteLine(const char* role, std::string_view label, std::string_view text,
                 std::string_view id = {});

  OutputBuffer out_;
  PageOptions options_;
  bool columnar_ = false;              // the current paragraph holds its text in cells
  std::size_t cellIndex_ = 0;          // of the cell open in the current paragraph
  char32_t previous_ = 0;              // the last character written of the current cell
  std::optional<ParagraphNote> note_;  // for the next paragraph
};

}  // namespace imfilter::host
