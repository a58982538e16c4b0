// SPDX-License-Identifier: Apache-2.0
#include "evidence/hashing_stream.h"

#include <span>

namespace imarchive {

void HashingStreamBuf::Taken(const char* bytes, std::streamsize count) {
  if (count <= 0) return;
  hash_.Update(std::span(reinterpret_cast<const uint8_t*>(bytes), static_cast<std::size_t>(count)));
  size_ += static_cast<uint64_t>(count);
}

HashingStreamBuf::int_type HashingStreamBuf::overflow(int_type character) {
  if (traits_type::eq_int_type(character, traits_type::eof()))
    return traits_type::not_eof(character);
  const char byte = traits_type::to_char_type(character);
  if (traits_type::eq_int_type(target_.sputc(byte), traits_type::eof())) return traits_type::eof();
  Taken(&byte, 1);
  return character;
}

std::streamsize HashingStreamBuf::xsputn(const char* bytes, std::streamsize count) {
  const std::streamsize written = target_.sputn(bytes, count);
  Taken(bytes, written);
  return written;
}

int HashingStreamBuf::sync() { return target_.pubsync(); }

}  // namespace imarchive
