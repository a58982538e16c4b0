// SPDX-License-Identifier: Apache-2.0
// The parts of a message or event line, as the document builder makes it. The filter writes
// a message line as the name line (in the sender's style), " (time): ", then selects style 1
// for the message text; an event line as "Conference (time)", then style 1 for ": ", the
// member's name and a closing host text ("... has joined the conference"). The text itself
// never selects a style nor separates columns, so LinePartsListener starts a new cell of the
// paragraph where style 1 is first selected and where an event's closing text begins, and
// PartsOf takes the cells apart again. The text in each part is what the document shows.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/byte_store.h"
#include "base/expected.h"
#include "imfilter/host/document.h"
#include "imfilter/host/document_builder.h"
#include "imfilter/host/forwarding_listener.h"
#include "imfilter/host/renderer.h"
#include "reading/entry_text.h"

namespace imarchive {

class LinePartsListener final : public imfilter::host::ForwardingListener {
 public:
  explicit LinePartsListener(imfilter::host::DocumentBuilder& builder)
      : ForwardingListener(builder), builder_(builder) {}

  // Characters go to the builder without a virtual call: nearly every call is one.
  void Character(uint16_t character) override { builder_.Character(character); }
  VwCharacterRoutine DirectCharacterRoutine() const override;
  int16_t Break(uint32_t kind, uint32_t argument) override;
  void HostText(uint32_t identifier) override;
  void Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;

 private:
  imfilter::host::DocumentBuilder& builder_;
  bool textBegun_ = false;  // style 1 has been selected in this paragraph
};

// Hands every routine call to a document's builder and to a LinePartsListener beside it, so
// that one reading of an archive makes both the document and its line parts. The answers are
// the document builder's. Characters go to both without a virtual call.
class DocumentAndLineParts final : public imfilter::host::RoutineListener {
 public:
  DocumentAndLineParts(imfilter::host::DocumentBuilder& document, LinePartsListener& parts)
      : document_(document), parts_(parts) {}

  void Character(uint16_t character) override {
    document_.Character(character);
    parts_.Character(character);
  }
  void ColumnSeparator(uint32_t code) override;
  void DefineTabStop(const TabStop& stop) override;
  int16_t Break(uint32_t kind, uint32_t argument) override;
  void BeginStyleSheet(uint32_t a, uint32_t b, uint32_t c) override;
  void BeginStyle(uint32_t code, uint32_t style, const StyleDefinition& definition) override;
  void EndStyle(uint32_t code, uint32_t style) override;
  void TextColour(uint32_t first, uint32_t colour) override;
  void EndStyleSheet(uint32_t value) override;
  void HostText(uint32_t identifier) override;
  void Property(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  void EnteringFilter(std::string_view entryPoint) override;
  VwCharacterRoutine DirectCharacterRoutine() const override;

 private:
  imfilter::host::DocumentBuilder& document_;
  LinePartsListener& parts_;
};

struct LineParts {
  std::string opening;  // name line and timestamp; "Conference (time)" for an event
  EntryText text;       // the message text; ": " and the member's name for an event
  std::string closing;  // an event's closing text
};

// Gathers the parts of each paragraph made through LinePartsListener as the builder writes
// it, a piece at a time, in UTF-8, with the characters that should not be shown as they are
// replaced as in every document: the text as an EntryText, so that a paragraph of any length
// costs no more memory than the builder's pieces and what EntryText holds.
class LinePartsRenderer final : public imfilter::host::Renderer {
 public:
  // A text longer than EntryText holds goes into a store from `stores` (none: held whole).
  explicit LinePartsRenderer(ByteStores* stores) : stores_(stores) {}

  void BeginDocument(const imfilter::host::StyleSheet&) override {}
  void EndDocument() override {}
  void WriteParagraph(const imfilter::host::Paragraph& piece) override;

  // The parts of the paragraph written since the last call, if one was. A failure when its
  // text could not be stored.
  std::optional<Expected<LineParts>> Take();

 private:
  void AppendCell(const imfilter::host::Cell& cell);

  ByteStores* stores_;
  std::optional<LineParts> parts_;
  std::size_t cell_ = 0;  // the cell the last piece ended in
  Status fault_;
  std::unique_ptr<char[]> shown_;  // room for the text of a piece's run as shown
  std::size_t shownRoom_ = 0;
};

// The sender's name of a message line's opening: what stands before " (time): ".
std::string NameBeforeTimestamp(const std::string& opening);

}  // namespace imarchive
