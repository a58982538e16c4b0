// SPDX-License-Identifier: Apache-2.0
// RTF that word processors open: a font table, a colour table of every colour used, a style
// sheet with the filter's styles and their tab stops, and one \par per paragraph with explicit
// \b, \i, \ul and \cf formatting on each run, column separators as \tab and every character
// beyond ASCII as \uN?, tabs and line breaks in a message as \tab and \line. The title
// block is a box of bordered paragraphs; a paragraph's anomalies stand before it as
// paragraphs with a red rule on their left, its date at its start in bold.
//
// The colour table has to come before the text, but the colours are known only once the
// text has been seen: the body goes to a temporary file while the document streams, and
// EndDocument writes the head and then copies the body behind it.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imfilter/host/output_buffer.h"
#include "imfilter/host/renderer.h"

namespace imfilter::host {

class RtfRenderer final : public Renderer {
 public:
  RtfRenderer(std::ostream& out, PageOptions options);
  ~RtfRenderer() override;
  void BeginDocument(const StyleSheet& styles) override;
  void WriteTitleBlock(const TitleBlock& block) override;
  void NoteNextParagraph(const ParagraphNote& note) override;
  void WriteParagraph(const Paragraph& paragraph) override;
  void EndDocument() override;

  // At most this many colours get an entry of their own; any further colour is shown as the
  // nearest colour in the table.
  static constexpr std::size_t kMaxColours = 1024;

 private:
  int ColourIndex(Colour colour);
  std::string FormatWords(const CharacterFormat& format);
  // FormatWords of the formats of the runs written last: a document's runs take turns among
  // a few formats, and their words are made once.
  std::string_view RunFormatWords(const CharacterFormat& format);
  // The note's anomalies as paragraphs of their own, with NoteRule on their left.
  std::string NoteWords();
  std::string NoteRule();
  void WriteNumber(int64_t value);
  // A run's text, with its tabs and line breaks, continuing after previous_.
  void WriteMessageText(std::u32string_view text);
  void CopyBody();
  void SpillBody();

  std::ostream& out_;
  PageOptions options_;
  StyleSheet styles_;
  std::vector<Colour> colours_;  // table order; index 0 in RTF is the automatic colour
  std::map<Colour, int> colourIndex_;
  struct FormatWordsEntry {
    CharacterFormat format;
    std::string words;
  };
  std::vector<FormatWordsEntry> recentFormats_;
  std::size_t nextReplacedFormat_ = 0;  // the entry a format not among them replaces
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // The body goes to a string in memory, and once that is long, to a temporary file (or on in
  // memory when no temporary file can be had), through a buffer that takes it a character at
  // a time.
  std::unique_ptr<std::FILE, FileCloser> bodyFile_;
  bool spillFailed_ = false;
  std::stringbuf bodyInMemory_;
  std::unique_ptr<std::streambuf> bodyFileBuffer_;  // over bodyFile_, when there is one
  std::ostream bodyStream_;
  OutputBuffer body_;
  char32_t previous_ = 0;              // the last character written of the current cell
  std::optional<ParagraphNote> note_;  // for the next paragraph
};

}  // namespace imfilter::host
