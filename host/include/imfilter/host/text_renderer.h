// Plain UTF-8 text: one line per paragraph, columns padded with spaces to the paragraph's
// tab stops. Formatting and colours are not shown.
#pragma once

#include <cstddef>
#include <ostream>

#include "imfilter/host/output_buffer.h"
#include "imfilter/host/renderer.h"

namespace imfilter::host {

class TextRenderer final : public Renderer {
 public:
  explicit TextRenderer(std::ostream& out) : out_(out) {}
  void BeginDocument(const StyleSheet& styles) override;
  void WriteParagraph(const Paragraph& paragraph) override;
  void EndDocument() override;

 private:
  void PadToNextTabStop(const Paragraph& paragraph);

  OutputBuffer out_;
  std::size_t column_ = 0;  // characters written on the current line
};

}  // namespace imfilter::host
