// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/renderer.h"

namespace imfilter::host {

// Takes a renderer through one whole document: the styles first, the paragraphs in their order,
// then EndDocument, which completes the output.
void RenderDocument(Renderer& renderer, const StyleSheet& styles,
                    const std::vector<Paragraph>& paragraphs) {
  renderer.BeginDocument(styles);
  for (const Paragraph& paragraph : paragraphs) renderer.WriteParagraph(paragraph);
  renderer.EndDocument();
}

}  // namespace imfilter::host
