// SPDX-License-Identifier: Apache-2.0
// Appends characters to the text of the run being written at the cost of a comparison and a
// store. While a run is open its characters gather in a buffer of the writer's own, which
// Close appends to the run's text in one piece: the string is neither filled ahead of its
// text nor grown a character at a time. Anything that reads or changes the run's text other
// than through Put must Close first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace imfilter::host {

class RunTextWriter {
 public:
  RunTextWriter();

  // False when no run is open or its room is used up; the character is not taken then.
  bool Put(char32_t c) {
    if (cursor_ == limit_) return false;
    *cursor_++ = c;
    return true;
  }

  // Opens `text`, which must stay in place until Close, for appending at most `most`
  // characters through Put (fewer when the writer's buffer holds fewer); closes any other
  // first.
  void Open(std::u32string& text, std::size_t most);
  // Appends what Put took since Open to the open text and returns how many characters that
  // was. Nothing happens, and 0 is returned, when no run is open.
  std::size_t Close();

 private:
  std::unique_ptr<char32_t[]> gathered_;
  std::u32string* text_ = nullptr;
  char32_t* cursor_ = nullptr;
  char32_t* limit_ = nullptr;
};

}  // namespace imfilter::host
