// SPDX-License-Identifier: Apache-2.0
// Recovers the local user's id, the key that scrambles message bodies, from the bodies alone.
// The key restarts at every body, so byte i of every body is XORed with key[i mod L]. For each
// length L from 1 to kMaxUserIdBytes, each position's key byte is the one, among the bytes a
// user id may hold that turn one of the position's most frequent bytes into a space or a
// common letter, that makes the body bytes at that position most like text; the length
// whose key makes the most text wins, the shortest among those within kLengthTolerance of the
// best (a multiple of the true length fits as well and must not win).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imfilter/filter.h"

namespace imarchive {

// The filter takes no more of an id.
inline constexpr std::size_t kMaxUserIdBytes = IMFILTER_KEY_LENGTH_MAX;

struct RecoveredId {
  std::string id;
  double confidence = 0;  // 0 to 1: the share of body bytes the id makes text, times how
                          // many samples each key byte had (all from 24 on)
};

// A byte a user id may hold: printable ASCII but the '-', '/' and '\' at which the filter
// ends the id it takes from a file name, and the space no id holds.
bool UserIdByte(uint8_t byte);

// How many bytes of `plain` are text, as TextShare counts them.
std::size_t TextByteCount(std::span<const uint8_t> plain);

// The share of `plain` that is text (letters, digits, spaces, punctuation, bytes of UTF-8
// sequences and the line breaks and tabs of text), 1 for no bytes.
double TextShare(std::span<const uint8_t> plain);

// The mean of the text score of `plain`'s bytes (what the key search maximises): about 4 for
// chat in English, below 2 for printable bytes that are not words; 0 for no bytes.
double MeanTextScore(std::span<const uint8_t> plain);

// How many bytes of some text are text (as TextShare counts them) and the sum of their text
// scores (as MeanTextScore sums them), of `bytes` bytes.
struct TextSums {
  std::size_t textBytes = 0;
  long score = 0;
  std::size_t bytes = 0;
  double Share() const;      // TextShare
  double MeanScore() const;  // MeanTextScore
};

// The text sums of `plain`.
TextSums SumsOf(std::span<const uint8_t> plain);

// The text sums of bytes XORed with a key that starts at any offset of one stretch of bytes,
// for many bodies in it: the sums of each phase of the key (the offset modulo its length at
// which it starts) built once, the first time a body of that phase asks (the stretch's bytes
// for each), after which each body's sums take two lookups, however long it is.
class KeyedTextSums {
 public:
  explicit KeyedTextSums(std::string key);
  // The stretch from now on (the sums of the one before are dropped, their room kept).
  void Reset(std::vector<uint8_t> bytes);
  std::size_t size() const { return bytes_.size(); }
  // Of `count` bytes from `from`, XORed with the key from its first byte at `from`; both lie
  // within the stretch.
  TextSums Of(std::size_t from, std::size_t count);

 private:
  // A sum packed into one word: the text bytes in the high half, the scores in the low half,
  // each raised by kScoreBias so that none is below 0.
  using Sum = uint64_t;
  std::string key_;
  std::vector<uint8_t> bytes_;
  // For each phase, the sums of the bytes before each offset (size() + 1 of them), once built.
  std::vector<std::vector<Sum>> phases_;
  std::vector<bool> built_;
};

// The bytes of `body` XORed with `key` from its first byte on.
std::vector<uint8_t> Descrambled(std::span<const uint8_t> body, const std::string& key);

// How `bodies` read unscrambled with `id`: the share of their bytes that is text, and the mean
// text score of their bytes (about 4 for chat in English, 2 or less for text unscrambled with
// a wrong id).
struct TextReading {
  double share = 0;
  double score = 0;
};
TextReading ReadingWith(const std::vector<std::vector<uint8_t>>& bodies, const std::string& id);

// The reading of the right id: a share of text and a score that a wrong one does not reach.
inline constexpr double kTextShareOfTheKey = 0.8;
inline constexpr double kScoreOfTheKey = 2.5;
// The confidence of a recovered id that is taken without doubt.
inline constexpr double kSureRecovery = 0.9;
inline constexpr bool ReadsAsText(const TextReading& reading) {
  return reading.share >= kTextShareOfTheKey && reading.score >= kScoreOfTheKey;
}

// The id that best turns `bodies` into text, or nothing when the bodies are too few bytes to
// tell (fewer than kMinSampleBytes) or no id makes them text.
std::optional<RecoveredId> RecoverUserId(const std::vector<std::vector<uint8_t>>& bodies);

}  // namespace imarchive
