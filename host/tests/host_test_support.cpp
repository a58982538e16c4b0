// SPDX-License-Identifier: Apache-2.0
#include "host_test_support.h"

#include <fstream>
#include <random>

namespace imfilter::host::testing {

// Gives the host tests text to compare, files to read and documents to render. TextOf flattens one
// collected paragraph, so cells a and b read a|b, and throws std::out_of_range for an index past
// the last paragraph. ScratchFolder owns a directory for its lifetime: the constructor makes it,
// WriteArchiveIn fills it and the destructor deletes it.
std::u32string CollectingRenderer::TextOf(std::size_t index) const {
  std::u32string text;
  const Paragraph& paragraph = paragraphs.at(index);
  for (std::size_t cell = 0; cell < paragraph.cells.size(); ++cell) {
    if (cell > 0) text += U'|';
    for (const Run& run : paragraph.cells[cell].runs) text += run.text;
  }
  return text;
}

ScratchFolder::ScratchFolder() {
  std::random_device seed;
  // Two random numbers in the name keep test programs that run side by side out of each other's
  // folders.
  path_ = std::filesystem::temp_directory_path() /
          ("imfilter-host-" + std::to_string(seed()) + std::to_string(seed()));
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // With an error code a failed removal is reported there; an exception leaving a destructor would
  // end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::WriteArchive(const std::vector<uint8_t>& bytes,
                                                  const std::string& partner,
                                                  const std::string& user,
                                                  const std::string& date) const {
  return WriteArchiveIn("Messages", bytes, partner, user, date);
}

std::filesystem::path ScratchFolder::WriteArchiveIn(const std::string& folderKind,
                                                    const std::vector<uint8_t>& bytes,
                                                    const std::string& partner,
                                                    const std::string& user,
                                                    const std::string& date) const {
  const std::filesystem::path folder = path_ / "Archive" / folderKind / partner;
  std::filesystem::create_directories(folder);
  // User alice gives 20070315-alice.dat. SplitArchivePath takes the id after the last '-', so user
  // a-b would read back as b.
  const std::filesystem::path file = folder / (date + "-" + user + ".dat");
  // Binary mode keeps a 0x0A byte from being written as two bytes on Windows.
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return file;
}

Run PlainRun(std::u32string text) { return Run{{}, std::move(text)}; }

Run FormattedRun(std::u32string text, CharacterFormat format) {
  return Run{format, std::move(text)};
}

CharacterFormat Bold() {
  CharacterFormat format;
  format.bold = true;
  return format;
}

Paragraph OneCellParagraph(ParagraphRole role, uint32_t style, std::vector<Run> runs) {
  Paragraph paragraph;
  paragraph.role = role;
  paragraph.style = style;
  paragraph.cells = {Cell{std::move(runs)}};
  return paragraph;
}

}  // namespace imfilter::host::testing
