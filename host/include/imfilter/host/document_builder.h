// SPDX-License-Identifier: Apache-2.0
// Turns the filter's routine calls into the document model and streams it to a renderer:
// style definitions (routines 49 and 50 with the formatting calls between them), style
// selections, attribute switches, text colours, column separators, host texts and
// characters, one paragraph at a time. Each paragraph goes to the renderer as soon as routine
// 5 ends it, so memory does not grow with the archive; a paragraph longer than
// `maxPieceLength` code points goes out in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imfilter/host/document.h"
#include "imfilter/host/renderer.h"
#include "imfilter/host/routine_listener.h"
#include "imfilter/host/run_text_writer.h"
#include "imfilter/host/unicode_text.h"

namespace imfilter::host {

struct BuilderOptions {
  // The answer to a paragraph break: 1 makes VwStreamRead return after every paragraph,
  // 0 lets it read on to the end of the archive in one call.
  int16_t paragraphBreakAnswer = 1;
  std::size_t maxPieceLength = std::size_t{1} << 16;
};

class DocumentBuilder final : public RoutineListener {
 public:
  explicit DocumentBuilder(Renderer& renderer, BuilderOptions options = {});

  // Almost every character of an archive is neither a surrogate nor a sign-extended byte, and
  // goes on the run that the character before it went on. Inline, so that a listener that
  // hands its characters on to the builder costs no further call for them.
  void Character(uint16_t character) override {
    if (character < kFirstHighSurrogate && openRun_.Put(character)) return;
    CharacterOffTheOpenRun(character);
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
  VwCharacterRoutine DirectCharacterRoutine() const override;

  // Ends the document if the filter has not: writes a paragraph still open and tells the
  // renderer the document has ended. Calling it again does nothing.
  void Finish();

 private:
  void CharacterOffTheOpenRun(uint16_t character);
  CharacterFormat& FormatBeingChanged();
  void SelectStyle(uint32_t style);
  void SwitchAttribute(uint32_t attribute, bool on);
  void BeginContent(bool opensWithConference);
  void Append(char32_t c);
  void CloseOpenRun();
  void FlushPendingSurrogate();
  void FieldByte(unsigned char byte);
  void FlushFieldBytes();
  void EndParagraph();
  void WritePiece(bool continuesNext);
  void ClearParagraph();
  std::u32string SpareText();
  void BeginDocumentOnce();

  Renderer& renderer_;
  BuilderOptions options_;
  StyleSheet styles_;
  std::optional<uint32_t> definingStyle_;  // between routines 49 and 50
  uint32_t currentStyle_ = 0;
  CharacterFormat currentFormat_;
  Paragraph paragraph_;
  // Open on the text of the paragraph's last run while a character can go straight on it:
  // the run is in the current format, no high surrogate is waiting and the character does
  // not complete a piece. Closed whenever any of that may change, and before the paragraph
  // goes to the renderer.
  RunTextWriter openRun_;
  // Run texts of paragraphs already written, emptied, kept with their storage for new runs.
  std::vector<std::u32string> spareTexts_;
  bool paragraphStarted_ = false;
  std::size_t pieceLength_ = 0;  // code points of the piece, less those in the open run
  char16_t pendingHighSurrogate_ = 0;
  // The bytes of a UTF-8 sequence begun in one of the filter's own text fields.
  std::array<char, kLongestUtf8Sequence> fieldBytes_{};
  uint8_t fieldByteCount_ = 0;
  uint8_t fieldBytesNeeded_ = 0;
  bool documentBegun_ = false;
  bool documentEnded_ = false;
};

}  // namespace imfilter::host
