// SPDX-License-Identifier: Apache-2.0
// An output stream that passes every byte on to another stream buffer and keeps the SHA-256
// and the count of the bytes that buffer took: the hash of a written file is the hash of what
// was written, not of a second reading of it.
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include "evidence/sha256.h"

namespace imarchive {

class HashingStreamBuf final : public std::streambuf {
 public:
  explicit HashingStreamBuf(std::streambuf& target) : target_(target) {}

  uint64_t size() const { return size_; }
  // The SHA-256 of every byte taken so far, as 64 lower-case hexadecimal digits; call once.
  std::string Finish() { return hash_.Finish(); }

 protected:
  int_type overflow(int_type character) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  void Taken(const char* bytes, std::streamsize count);

  std::streambuf& target_;
  Sha256 hash_;
  uint64_t size_ = 0;
};

// An ostream over a HashingStreamBuf that writes into `target`'s buffer.
class HashingStream final : public std::ostream {
 public:
  explicit HashingStream(std::ostream& target) : std::ostream(nullptr), buffer_(*target.rdbuf()) {
    rdbuf(&buffer_);
  }

  uint64_t size() const { return buffer_.size(); }
  std::string Finish() { return buffer_.Finish(); }

 private:
  HashingStreamBuf buffer_;
};

}  // namespace imarchive
