// SPDX-License-Identifier: Apache-2.0
// The bytes a renderer writes, gathered in a buffer of its own and handed to the stream in
// large pieces. A renderer writes a document a character at a time; through this buffer a
// character costs a store, and the stream sees one write per kCapacity bytes instead of one
// per run or per paragraph.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>

namespace imfilter::host {

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 16;

  explicit OutputBuffer(std::ostream& out);
  // Hands on what is still gathered.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Write(std::string_view bytes);
  void Write(char byte) {
    if (used_ == kCapacity) Drain();
    bytes_[used_++] = byte;
  }

  // Where up to `size` bytes (at most kCapacity) can be written in place; Commit then takes
  // the first `written` of them.
  char* Room(std::size_t size) {
    if (size > kCapacity - used_) Drain();
    return bytes_.get() + used_;
  }
  void Commit(std::size_t written) { used_ += written; }

  // Writes `text` through `encode(piece, out)`, which writes a piece of the text at `out` in
  // at most `longest` bytes per code point and returns the number of bytes written. The text
  // goes in pieces that fit the buffer however long it is.
  template <typename Encode>
  void WriteEncoded(std::u32string_view text, std::size_t longest, Encode encode) {
    const std::size_t pieceLength = kCapacity / longest;
    while (!text.empty()) {
      const std::u32string_view piece = text.substr(0, pieceLength);
      Commit(encode(piece, Room(piece.size() * longest)));
      text.remove_prefix(piece.size());
    }
  }

  // Hands everything gathered to the stream and flushes it.
  void Flush();

 private:
  void Drain();

  std::ostream& out_;
  std::unique_ptr<char[]> bytes_;
  std::size_t used_ = 0;
};

}  // namespace imfilter::host
