// SPDX-License-Identifier: Apache-2.0
// Writes archives record by record, scrambling message bodies with the local user's id the
// way the messenger does (each body byte XORed with the next id character, starting again at
// the first character for every body).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imfilter::fixtures {

// The kinds of record the tests write, by their numbers in the archive.
inline constexpr uint32_t kMessageKind = 6;
inline constexpr uint32_t kJoinKind = 25;
inline constexpr uint32_t kOfflineKind = 26;
inline constexpr uint32_t kLeaveKind = 27;
inline constexpr uint32_t kConferenceKind = 29;

// XORs `plain` with `key`, cycling through the key from its first character. An empty key
// leaves the bytes unchanged.
std::vector<uint8_t> Scramble(std::string_view plain, std::string_view key);

// `length` lower-case letters in alphabetical order, starting at `first` and wrapping after z:
// message text that holds no inline code.
std::string FillerText(std::size_t length, char first = 'a');

class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(std::string key = {}) : key_(std::move(key)) {}

  // A message record whose body is `text` scrambled with the key; `trailer` goes unscrambled
  // behind it (the sender's name for a conference message).
  ArchiveBuilder& Message(uint32_t time, uint32_t kind, uint32_t direction, std::string_view text,
                          std::string_view trailer = {});

  // A join (kJoinKind) or leave (kLeaveKind) event with plain text; `unused` fills the field in
  // the place of the length.
  ArchiveBuilder& Event(uint32_t time, uint32_t kind, std::string_view text, uint32_t unused = 0,
                        uint32_t direction = 1);

  // A record written field by field, with counts that may claim more or less than follows.
  ArchiveBuilder& Header(uint32_t time, uint32_t kind, uint32_t direction, uint32_t length);
  ArchiveBuilder& Body(std::string_view text);  // scrambled
  ArchiveBuilder& U32(uint32_t value);
  ArchiveBuilder& Raw(std::string_view bytes);
  ArchiveBuilder& EndMarker() { return U32(0xFFFFFFFF); }

  // A message record (kMessageKind) of exactly `recordBytes` bytes, at least 20, whose body is
  // FillerText starting at `first`: for archives whose records must begin at chosen positions,
  // such as just before or after a 2048-byte block boundary.
  ArchiveBuilder& FillerMessage(uint32_t recordBytes, uint32_t direction = 0, char first = 'a',
                                uint32_t time = 3600);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  std::vector<uint8_t> bytes_;
};

}  // namespace imfilter::fixtures
