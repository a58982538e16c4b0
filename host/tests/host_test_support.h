// SPDX-License-Identifier: Apache-2.0
// Shared by the host tests: a renderer that keeps what it is given, a scratch folder that
// holds archives laid out as the messenger lays them out, and small document makers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "imfilter/host/document.h"
#include "imfilter/host/renderer.h"

namespace imfilter::host::testing {

class CollectingRenderer final : public Renderer {
 public:
  void BeginDocument(const StyleSheet& sheet) override {
    styles = sheet;
    ++begun;
  }
  void WriteParagraph(const Paragraph& paragraph) override { paragraphs.push_back(paragraph); }
  void EndDocument() override { ++ended; }

  // The text of paragraph `index`, cells joined with '|'.
  std::u32string TextOf(std::size_t index) const;

  StyleSheet styles;
  std::vector<Paragraph> paragraphs;
  int begun = 0;
  int ended = 0;
};

// A folder in the system's temporary directory, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` at <folder>/Archive/Messages/<partner>/<date>-<user>.dat and returns it.
  std::filesystem::path WriteArchive(const std::vector<uint8_t>& bytes, const std::string& partner,
                                     const std::string& user,
                                     const std::string& date = "20070315") const;
  // The same in another archive folder: Conferences, Mobile Messages.
  std::filesystem::path WriteArchiveIn(const std::string& folderKind,
                                       const std::vector<uint8_t>& bytes,
                                       const std::string& partner, const std::string& user,
                                       const std::string& date = "20070315") const;
  std::filesystem::path WriteArchive(const imfilter::fixtures::ArchiveBuilder& archive,
                                     const std::string& partner = "bob") const {
    return WriteArchive(archive.bytes(), partner, archive.key());
  }

 private:
  std::filesystem::path path_;
};

Run PlainRun(std::u32string text);
Run FormattedRun(std::u32string text, CharacterFormat format);
CharacterFormat Bold();
Paragraph OneCellParagraph(ParagraphRole role, uint32_t style, std::vector<Run> runs);

}  // namespace imfilter::host::testing
