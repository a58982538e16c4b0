// Appends characters to the text of the run being written at the cost of a comparison and a
// store. While a run is open its string is kept longer than its text, with the room ahead
// of the text filled as characters arrive; Close cuts the string back to the text. Anything
// that reads or changes the run's text other than through Put must Close first.
#pragma once

#include <cstddef>
#include <string>

namespace imfilter::host {

class RunTextWriter {
 public:
  // False when no run is open or its room is used up; the character is not taken then.
  bool Put(char32_t c) {
    if (cursor_ == limit_) return false;
    *cursor_++ = c;
    return true;
  }

  // Opens `text`, which must stay in place until Close, for appending at most `most`
  // characters through Put; closes any other first.
  void Open(std::u32string& text, std::size_t most);
  // Cuts the open text back to what was written and returns how many characters Put took
  // since Open. Nothing happens, and 0 is returned, when no run is open.
  std::size_t Close();

 private:
  std::u32string* text_ = nullptr;
  char32_t* opened_ = nullptr;  // where the first character of Put went
  char32_t* cursor_ = nullptr;
  char32_t* limit_ = nullptr;
};

}  // namespace imfilter::host
