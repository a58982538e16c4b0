// A standalone HTML page in UTF-8: one <p> per paragraph with a class for its role (header,
// local, partner, event, text), bold, italic and underline as <b>, <i> and <u>, colours
// inline, header columns as cells as wide as the tab stops place them. Every character of the
// archive is escaped; the page has no script and loads nothing.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "imfilter/host/output_buffer.h"
#include "imfilter/host/renderer.h"

namespace imfilter::host {

// `text` as HTML text or attribute value, the way the renderer writes archive text: control
// characters and what is no character as their display symbols, markup characters as
// references.
std::string EscapeHtml(std::u32string_view text);

class HtmlRenderer final : public Renderer {
 public:
  HtmlRenderer(std::ostream& out, PageOptions options) : out_(out), options_(std::move(options)) {}
  void BeginDocument(const StyleSheet& styles) override;
  void WriteParagraph(const Paragraph& paragraph) override;
  void EndDocument() override;

 private:
  void WriteRun(const Run& run);
  void WriteEscaped(std::u32string_view text);

  OutputBuffer out_;
  PageOptions options_;
  bool columnar_ = false;      // the current paragraph holds its text in cells
  std::size_t cellIndex_ = 0;  // of the cell open in the current paragraph
};

}  // namespace imfilter::host
