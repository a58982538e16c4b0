// A renderer writes the document as the builder completes it: the style sheet once, then
// each paragraph as soon as it has ended, then the end of the document. It holds nothing of
// a paragraph once it has written it.
#pragma once

#include <string>
#include <vector>

#include "imfilter/host/document.h"

namespace imfilter::host {

// What the HTML and RTF renderers put in the document's metadata.
struct PageOptions {
  std::string title = "Message archive";  // UTF-8
  std::string generator;                  // named in the metadata when not empty
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void BeginDocument(const StyleSheet& styles) = 0;
  virtual void WriteParagraph(const Paragraph& paragraph) = 0;
  virtual void EndDocument() = 0;
};

// Hands a whole document to a renderer, for documents made by hand.
void RenderDocument(Renderer& renderer, const StyleSheet& styles,
                    const std::vector<Paragraph>& paragraphs);

}  // namespace imfilter::host
