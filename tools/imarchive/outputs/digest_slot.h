// SPDX-License-Identifier: Apache-2.0
// A place kept in an output for a text known only once the rest is written (an archive's
// SHA-256, hashed while its document is written): the text that would stand there is written
// as a placeholder of the same length, one character repeated that the writer shows as it
// stands (an ASCII letter in text, HTML and RTF alike), and the slot notes where it lands as the
// bytes pass through it. The placeholder's character is one that none of the texts written
// before it holds, so that its first run in the output is the placeholder and nothing else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace imarchive {

class DigestSlot final : public std::streambuf {
 public:
  // A character that none of `texts` holds, for a placeholder; none when each holds every one.
  static std::optional<char> MarkAvoiding(std::initializer_list<std::string_view> texts);

  // Passes what is written to stream() through to `out`; `mark` repeated `length` times is the
  // placeholder.
  DigestSlot(std::ostream& out, char mark, std::size_t length);
  DigestSlot(const DigestSlot&) = delete;
  DigestSlot& operator=(const DigestSlot&) = delete;

  const std::string& placeholder() const { return placeholder_; }
  std::ostream& stream() { return stream_; }
  // The offset in the output of the placeholder: the first run of its character, when that run
  // is exactly the placeholder's length; none otherwise (not written, or some other text held
  // the character after all).
  std::optional<uint64_t> Found() const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  void Watch(const char* bytes, std::size_t count);

  std::ostream& out_;
  std::string placeholder_;
  std::ostream stream_;
  uint64_t written_ = 0;
  uint64_t runStart_ = 0;
  uint64_t runLength_ = 0;
  bool runEnded_ = false;
};

}  // namespace imarchive
