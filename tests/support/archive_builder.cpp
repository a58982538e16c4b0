// SPDX-License-Identifier: Apache-2.0
#include "archive_builder.h"

namespace imfilter::fixtures {

std::vector<uint8_t> Scramble(std::string_view plain, std::string_view key) {
  std::vector<uint8_t> out;
  out.reserve(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // The empty key is tested first because i % 0 is undefined. With a three-character key, byte 3
    // uses key character 0 again.
    const auto k = key.empty() ? uint8_t{0} : static_cast<uint8_t>(key[i % key.size()]);
    out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) ^ k));
  }
  return out;
}

ArchiveBuilder& ArchiveBuilder::U32(uint32_t value) {
  // Lowest byte first, whatever the machine's own byte order: 3600 (0x0E10) is written as 10 0E 00
  // 00.
  for (int shift = 0; shift < 32; shift += 8)
    bytes_.push_back(static_cast<uint8_t>(value >> shift));
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Raw(std::string_view bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Header(uint32_t time, uint32_t kind, uint32_t direction,
                                       uint32_t length) {
  return U32(time).U32(kind).U32(direction).U32(length);
}

ArchiveBuilder& ArchiveBuilder::Body(std::string_view text) {
  const std::vector<uint8_t> scrambled = Scramble(text, key_);
  bytes_.insert(bytes_.end(), scrambled.begin(), scrambled.end());
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Message(uint32_t time, uint32_t kind, uint32_t direction,
                                        std::string_view text, std::string_view trailer) {
  // The XOR keeps the size, so the plain text's length is also the length of the scrambled body.
  Header(time, kind, direction, static_cast<uint32_t>(text.size())).Body(text);
  return U32(static_cast<uint32_t>(trailer.size())).Raw(trailer);
}

ArchiveBuilder& ArchiveBuilder::Event(uint32_t time, uint32_t kind, std::string_view text,
                                      uint32_t unused, uint32_t direction) {
  // The text's real length follows the header as a separate count, so the fourth header field can
  // hold any value.
  Header(time, kind, direction, unused);
  return U32(static_cast<uint32_t>(text.size())).Raw(text);
}

std::string FillerText(std::size_t length, char first) {
  constexpr std::size_t kLetters = 26;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    // With `first` = 'y', letter 3 is (24 + 3) % 26 = 1, a 'b'. `first` must not lie below 'a', or
    // the unsigned offset wraps.
    text += static_cast<char>('a' + (static_cast<std::size_t>(first - 'a') + i) % kLetters);
  }
  return text;
}

ArchiveBuilder& ArchiveBuilder::FillerMessage(uint32_t recordBytes, uint32_t direction, char first,
                                              uint32_t time) {
  constexpr uint32_t kFramingBytes = 20;  // four header fields and the trailer count
  return Message(time, kMessageKind, direction, FillerText(recordBytes - kFramingBytes, first));
}

}  // namespace imfilter::fixtures
