// SPDX-License-Identifier: Apache-2.0
// A renderer writes the document as the builder completes it: the style sheet once, then
// each paragraph as soon as it has ended, then the end of the document. It holds nothing of
// a paragraph once it has written it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imfilter/host/document.h"

namespace imfilter::host {

// What the HTML and RTF renderers put in the document's metadata.
struct PageOptions {
  std::string title = "Message archive";  // UTF-8
  std::string generator;                  // named in the metadata when not empty
};

// What the host tells of the archive itself, set apart before the filter's document: its
// provenance as lines of a label and a value, and the anomalies found in it. All UTF-8, as
// the host wrote it (the renderers show it as they show archive text).
struct TitleField {
  std::string label;
  std::string value;
};
struct TitleBlock {
  std::string heading;
  std::vector<TitleField> fields;
  // One sentence each, listed after the fields; held by whoever made the block (an archive
  // may have an anomaly in every record).
  std::vector<std::string_view> anomalies;
};

// What the host tells of the record the next paragraph comes from: its full date when the
// paragraph's own time of day would stand under another day, and its anomalies.
struct ParagraphNote {
  std::string date;                    // UTF-8, shown beside the paragraph; empty for none
  std::vector<std::string> anomalies;  // one sentence each, shown where the paragraph stands
  // Where the record begins in the archive, for a renderer whose format links into the
  // document (HTML: an id on the paragraph); none for a paragraph of no record.
  std::optional<uint64_t> recordOffset;
  bool empty() const { return date.empty() && anomalies.empty() && !recordOffset; }
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void BeginDocument(const StyleSheet& styles) = 0;
  // After BeginDocument, before the first paragraph; a renderer that shows no such block
  // (the default) ignores it.
  virtual void WriteTitleBlock(const TitleBlock&) {}
  // Before the first piece of the paragraph it concerns; the default ignores it.
  virtual void NoteNextParagraph(const ParagraphNote&) {}
  virtual void WriteParagraph(const Paragraph& paragraph) = 0;
  virtual void EndDocument() = 0;
};

// Hands a whole document to a renderer, for documents made by hand.
void RenderDocument(Renderer& renderer, const StyleSheet& styles,
                    const std::vector<Paragraph>& paragraphs);

}  // namespace imfilter::host
