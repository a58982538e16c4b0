// SPDX-License-Identifier: Apache-2.0
#include "evidence/key_recovery.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <string_view>

#include "imfilter/archive_format.hpp"

namespace imarchive {
namespace {

// Fewer body bytes than this tell no id apart from chance.
constexpr std::size_t kMinSampleBytes = 16;
// Body bytes per key byte from which the confidence no longer grows with the sample: fewer
// leave a long id's bytes to a handful of samples each.
constexpr double kFullSamplesPerKeyByte = 24;
constexpr std::size_t kMinSamplesPerKeyByte = 4;
// A shorter length within this share of the best length's score wins over it.
constexpr double kLengthTolerance = 0.02;

constexpr uint8_t kFirstPrintable = 0x21;
constexpr uint8_t kLastPrintable = 0x7E;
constexpr uint8_t kFirstNonAscii = 0x80;

// How much a descrambled byte looks like text, by how often it comes in chat: the space most,
// then the common letters, the rarer ones and capitals less, digits and common punctuation a
// little, any other printable byte and the bytes of UTF-8 sequences nothing, control bytes
// (which text does not hold) a penalty. Weighing letters by how common they are is what tells
// the right key byte from one that turns letters into other letters.
constexpr std::string_view kCommonLetters = "etaoinshr";
constexpr std::string_view kUsualLetters = "dlcumwfgyp";
constexpr int kSpaceScore = 6;
constexpr int kCommonScore = 4;
constexpr int kUsualScore = 3;
constexpr int kRareScore = 1;
constexpr int kCapitalScore = 2;
constexpr int kPunctuationScore = 2;
constexpr int kDigitScore = 1;
constexpr int kControlScore = -6;
constexpr std::string_view kCommonPunctuation = ".,!?':";

int TextScore(uint8_t byte) {
  if (byte == ' ') return kSpaceScore;
  if (byte >= 'a' && byte <= 'z') {
    if (kCommonLetters.find(static_cast<char>(byte)) != std::string_view::npos) return kCommonScore;
    if (kUsualLetters.find(static_cast<char>(byte)) != std::string_view::npos) return kUsualScore;
    return kRareScore;
  }
  if (byte >= 'A' && byte <= 'Z') return kCapitalScore;
  if (byte >= '0' && byte <= '9') return kDigitScore;
  if (kCommonPunctuation.find(static_cast<char>(byte)) != std::string_view::npos) {
    return kPunctuationScore;
  }
  if (byte == '\t' || byte == '\n' || byte == '\r') return 0;
  if (byte >= kFirstPrintable && byte <= kLastPrintable) return 0;
  if (byte >= kFirstNonAscii) return 0;
  return kControlScore;
}

// TextScore of every byte value, looked up in the key search's inner loop.
const std::array<int, 256>& ScoreTable() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> scores{};
    for (std::size_t byte = 0; byte < scores.size(); ++byte) {
      scores[byte] = TextScore(static_cast<uint8_t>(byte));
    }
    return scores;
  }();
  return table;
}

bool TextByte(uint8_t byte) {
  return (byte >= ' ' && byte <= kLastPrintable) || byte >= kFirstNonAscii || byte == '\t' ||
         byte == '\n' || byte == '\r';
}

// The shortest period of `key` (an id repeated twice scrambles as the id does).
std::string ShortestPeriod(const std::string& key) {
  for (std::size_t period = 1; period < key.size(); ++period) {
    if (key.size() % period != 0) continue;
    bool repeats = true;
    for (std::size_t i = period; i < key.size() && repeats; ++i) {
      repeats = key[i] == key[i - period];
    }
    if (repeats) return key.substr(0, period);
  }
  return key;
}

// The key bytes worth scoring at one position: those that turn one of its most frequent
// scrambled bytes into a space or a common letter, as the right key byte does in any chat
// text. Scoring these few instead of every byte an id may hold keeps the search fast.
constexpr std::size_t kFrequentBytes = 3;
constexpr std::string_view kFrequentPlain = " etaoinshr";

// Into `keys`, in the order of the most frequent bytes; `order` is room for the sort.
void CandidateKeyBytes(const std::array<long, 256>& counts, const std::vector<unsigned>& present,
                       std::vector<unsigned>& order, std::vector<uint8_t>& keys) {
  order.assign(present.begin(), present.end());
  const std::size_t frequent = std::min(kFrequentBytes, order.size());
  std::ranges::partial_sort(order, order.begin() + static_cast<std::ptrdiff_t>(frequent),
                            [&](unsigned a, unsigned b) { return counts[a] > counts[b]; });
  keys.clear();
  std::bitset<256> taken;
  for (std::size_t i = 0; i < frequent; ++i) {
    for (const char plain : kFrequentPlain) {
      const auto key = static_cast<uint8_t>(order[i] ^ static_cast<uint8_t>(plain));
      if (UserIdByte(key) && !taken[key]) {
        taken[key] = true;
        keys.push_back(key);
      }
    }
  }
}

struct Candidate {
  std::string key;
  double score = 0;  // mean text score per body byte
};

// The counts of the byte values at one position of the key, kept from one position to the
// next: only the values a position holds are counted, listed and cleared again.
struct PositionCounts {
  std::array<long, 256> counts{};
  std::vector<unsigned> present;  // the byte values at the position, in ascending order
  std::vector<unsigned> order;    // room for CandidateKeyBytes
  std::vector<uint8_t> keys;
};

Candidate BestKeyOfLength(const std::vector<std::vector<uint8_t>>& bodies, std::size_t length,
                          std::size_t totalBytes, PositionCounts& room) {
  Candidate candidate;
  long total = 0;
  std::array<long, 256>& counts = room.counts;
  std::vector<unsigned>& present = room.present;
  const std::array<int, 256>& scores = ScoreTable();
  for (std::size_t position = 0; position < length; ++position) {
    std::array<uint64_t, 256 / 64> seen{};
    for (const std::vector<uint8_t>& body : bodies) {
      for (std::size_t i = position; i < body.size(); i += length) {
        ++counts[body[i]];
        seen[body[i] / 64] |= uint64_t{1} << (body[i] % 64);
      }
    }
    present.clear();
    for (std::size_t word = 0; word < seen.size(); ++word) {
      for (uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
        present.push_back(static_cast<unsigned>(word * 64) +
                          static_cast<unsigned>(std::countr_zero(bits)));
      }
    }
    long bestScore = 0;
    uint8_t bestByte = 0;
    CandidateKeyBytes(counts, present, room.order, room.keys);
    for (const uint8_t key : room.keys) {
      long score = 0;
      for (const unsigned byte : present) score += counts[byte] * scores[byte ^ key];
      if (bestByte == 0 || score > bestScore) {
        bestScore = score;
        bestByte = key;
      }
    }
    for (const unsigned byte : present) counts[byte] = 0;
    candidate.key.push_back(static_cast<char>(bestByte));
    total += bestScore;
  }
  candidate.score = static_cast<double>(total) / static_cast<double>(totalBytes);
  return candidate;
}

}  // namespace

bool UserIdByte(uint8_t byte) {
  return byte >= kFirstPrintable && byte <= kLastPrintable &&
         !imfilter::EndsUserId(static_cast<char>(byte));
}

std::size_t TextByteCount(std::span<const uint8_t> plain) {
  return static_cast<std::size_t>(std::ranges::count_if(plain, TextByte));
}

double TextSums::Share() const {
  if (bytes == 0) return 1;
  return static_cast<double>(textBytes) / static_cast<double>(bytes);
}

double TextSums::MeanScore() const {
  if (bytes == 0) return 0;
  return static_cast<double>(score) / static_cast<double>(bytes);
}

TextSums SumsOf(std::span<const uint8_t> plain) {
  long total = 0;
  for (const uint8_t byte : plain) total += ScoreTable()[byte];
  return TextSums{TextByteCount(plain), total, plain.size()};
}

double TextShare(std::span<const uint8_t> plain) {
  return TextSums{TextByteCount(plain), 0, plain.size()}.Share();
}

double MeanTextScore(std::span<const uint8_t> plain) { return SumsOf(plain).MeanScore(); }

KeyedTextSums::KeyedTextSums(std::string key)
    : key_(std::move(key)),
      phases_(std::max<std::size_t>(key_.size(), 1)),
      built_(phases_.size()) {}

void KeyedTextSums::Reset(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  built_.assign(built_.size(), false);
}

TextSums KeyedTextSums::Of(std::size_t from, std::size_t count) {
  // The lowest score a byte has, and where the text byte count starts in a packed sum.
  constexpr int kScoreBias = -kControlScore;
  constexpr unsigned kTextShift = 32;
  const std::size_t phase = from % phases_.size();
  std::vector<Sum>& sums = phases_[phase];
  if (!built_[phase]) {
    // The packed sum of each byte descrambled with each key byte.
    std::vector<std::array<Sum, 256>> packed(std::max<std::size_t>(key_.size(), 1));
    for (std::size_t k = 0; k < packed.size(); ++k) {
      for (std::size_t byte = 0; byte < 256; ++byte) {
        const uint8_t plain = key_.empty()
                                  ? static_cast<uint8_t>(byte)
                                  : imfilter::DescrambleByte(static_cast<uint8_t>(byte),
                                                             static_cast<uint8_t>(key_[k]));
        packed[k][byte] = (Sum{TextByte(plain) ? 1u : 0u} << kTextShift) +
                          static_cast<Sum>(ScoreTable()[plain] + kScoreBias);
      }
    }
    sums.resize(bytes_.size() + 1);
    // The key byte of offset i for a key that starts at an offset of this phase.
    std::size_t index = (phases_.size() - phase) % phases_.size();
    Sum total = 0;
    sums[0] = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      total += packed[index][bytes_[i]];
      sums[i + 1] = total;
      index = index + 1 == phases_.size() ? 0 : index + 1;
    }
    built_[phase] = true;
  }
  const Sum sum = sums[from + count] - sums[from];
  constexpr Sum kLowHalf = (Sum{1} << kTextShift) - 1;
  return TextSums{
      static_cast<std::size_t>(sum >> kTextShift),
      static_cast<long>(sum & kLowHalf) - static_cast<long>(count) * static_cast<long>(kScoreBias),
      count};
}

std::vector<uint8_t> Descrambled(std::span<const uint8_t> body, const std::string& key) {
  std::vector<uint8_t> plain(body.begin(), body.end());
  imfilter::DescrambleBody(plain,
                           std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  return plain;
}

TextReading ReadingWith(const std::vector<std::vector<uint8_t>>& bodies, const std::string& id) {
  std::size_t bytes = 0;
  std::size_t text = 0;
  double score = 0;
  for (const std::vector<uint8_t>& body : bodies) {
    const std::vector<uint8_t> plain = Descrambled(body, id);
    bytes += plain.size();
    text += TextByteCount(plain);
    score += MeanTextScore(plain) * static_cast<double>(plain.size());
  }
  if (bytes == 0) return {};
  const auto total = static_cast<double>(bytes);
  return {static_cast<double>(text) / total, score / total};
}

std::optional<RecoveredId> RecoverUserId(const std::vector<std::vector<uint8_t>>& bodies) {
  std::size_t totalBytes = 0;
  std::size_t longest = 0;
  for (const std::vector<uint8_t>& body : bodies) {
    totalBytes += body.size();
    longest = std::max(longest, body.size());
  }
  if (totalBytes < kMinSampleBytes) return std::nullopt;
  std::vector<Candidate> candidates;
  double best = 0;
  // A key longer than the longest body has bytes no body was scrambled with, and a key byte
  // with fewer than kMinSamplesPerKeyByte samples fits any text.
  const std::size_t longestKey =
      std::min({kMaxUserIdBytes, longest, totalBytes / kMinSamplesPerKeyByte});
  PositionCounts room;
  for (std::size_t length = 1; length <= longestKey; ++length) {
    candidates.push_back(BestKeyOfLength(bodies, length, totalBytes, room));
    best = std::max(best, candidates.back().score);
  }
  if (best <= 0) return std::nullopt;
  const auto chosen = std::ranges::find_if(candidates, [&](const Candidate& candidate) {
    return candidate.score >= best * (1 - kLengthTolerance);
  });
  RecoveredId recovered;
  recovered.id = ShortestPeriod(chosen->key);
  std::size_t textBytes = 0;
  for (const std::vector<uint8_t>& body : bodies) {
    const std::vector<uint8_t> plain = Descrambled(body, recovered.id);
    textBytes += static_cast<std::size_t>(std::ranges::count_if(plain, TextByte));
  }
  const double share = static_cast<double>(textBytes) / static_cast<double>(totalBytes);
  const double perKeyByte =
      static_cast<double>(totalBytes) / static_cast<double>(recovered.id.size());
  recovered.confidence = share * std::min(1.0, perKeyByte / kFullSamplesPerKeyByte);
  return recovered;
}

}  // namespace imarchive
