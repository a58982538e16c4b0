// SPDX-License-Identifier: Apache-2.0
// A write-only stream buffer over a C stdio file, so that what is written to a temporary
// file (std::tmpfile) can go through an ostream. It keeps no buffer of its own: the stdio
// file buffers, and a short write shows as a failed stream.
#pragma once

#include <cstdio>
#include <streambuf>

namespace imfilter::host {

class StdioStreamBuf final : public std::streambuf {
 public:
  explicit StdioStreamBuf(std::FILE* file) : file_(file) {}

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    return static_cast<std::streamsize>(
        std::fwrite(bytes, 1, static_cast<std::size_t>(count), file_));
  }
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
    }
    return std::fputc(traits_type::to_char_type(character), file_) == EOF ? traits_type::eof()
                                                                          : character;
  }
  int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

 private:
  std::FILE* file_;
};

}  // namespace imfilter::host
