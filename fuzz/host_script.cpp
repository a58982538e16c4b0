// SPDX-License-Identifier: Apache-2.0
#include "host_script.h"

#include <algorithm>
#include <string_view>

namespace imfilter::fuzzing {
namespace {

// Turns a byte string into a HostScript and back, so that any input describes some host run.
// Parsing takes the parts in a fixed order from one reader that only moves forward, and the
// archive takes whatever is left. Encoding writes the same parts in the same order, so the two
// functions and the constants they share must change together.
constexpr uint8_t kFlagPathUnterminated = 1;
constexpr uint8_t kFlagInfoFails = 2;
constexpr uint32_t kFullRead = 2048;
constexpr uint8_t kKindMask = 0x07;
constexpr int kArgumentShift = 3;
constexpr std::size_t kMostPerList = 255;     // list lengths are one byte
constexpr std::size_t kLongestPath = 0xFFFF;  // the path length is a u16

// Takes bytes from the front of the input; past its end every read yields zeros and nothing.
class InputReader {
 public:
  explicit InputReader(std::span<const uint8_t> input) : rest_(input) {}

  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }
  // The low byte is read in its own statement because the operands of | have no fixed order of
  // evaluation: bytes 34 12 (hex) must give 0x1234.
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  std::span<const uint8_t> Bytes(std::size_t count) {
    // The count is clamped first, since asking a span for more than it holds is undefined.
    const std::span<const uint8_t> taken = rest_.first(std::min(count, rest_.size()));
    rest_ = rest_.subspan(taken.size());
    return taken;
  }
  std::span<const uint8_t> Rest() { return Bytes(rest_.size()); }

 private:
  std::span<const uint8_t> rest_;
};

class OutputWriter {
 public:
  void Byte(uint8_t value) { bytes_.push_back(value); }
  void U16(uint16_t value) {
    Byte(static_cast<uint8_t>(value));
    Byte(static_cast<uint8_t>(value >> 8));
  }
  template <typename Range>
  void Bytes(const Range& range) {
    bytes_.insert(bytes_.end(), std::begin(range), std::end(range));
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t ReadSizeOf(uint16_t value) { return value == 0 || value > kFullRead ? kFullRead : value; }

}  // namespace

HostScript ParseHostScript(std::span<const uint8_t> input) {
  InputReader in(input);
  HostScript script;
  const uint8_t flags = in.Byte();
  script.pathUnterminated = (flags & kFlagPathUnterminated) != 0;
  script.infoFails = (flags & kFlagInfoFails) != 0;
  const std::span<const uint8_t> path = in.Bytes(in.U16());
  script.path.assign(path.begin(), path.end());

  // The count is read once, so a list cut short by the end of the input still gets all its
  // entries, made from zeros.
  for (uint8_t n = in.Byte(); n > 0; --n) script.answers.push_back(in.U16());
  for (uint8_t n = in.Byte(); n > 0; --n) script.readSizes.push_back(ReadSizeOf(in.U16()));
  for (uint8_t n = in.Byte(); n > 0; --n) {
    const uint8_t code = in.Byte();
    ScriptStep step;
    // Three bits give 0 to 7, exactly the eight step kinds, so every byte is a valid step: 0x0A is
    // kind 2 (Restore) with argument 1.
    step.kind = static_cast<StepKind>(code & kKindMask);
    step.argument = static_cast<uint8_t>(code >> kArgumentShift);
    if (step.kind == StepKind::HandBack) {
      const std::span<const uint8_t> block = in.Bytes(kSaveBlockBytes);
      // A block cut short keeps zeros in its remaining bytes.
      std::copy(block.begin(), block.end(), step.block.begin());
    }
    script.steps.push_back(step);
  }
  const std::span<const uint8_t> archive = in.Rest();
  script.archive.assign(archive.begin(), archive.end());
  return script;
}

// Parsing the result gives the script back if it keeps the format's limits; longer lists and paths
// are truncated, and a read size of 0 comes back as 2048.
std::vector<uint8_t> EncodeHostScript(const HostScript& script) {
  OutputWriter out;
  out.Byte(static_cast<uint8_t>((script.pathUnterminated ? kFlagPathUnterminated : 0) |
                                (script.infoFails ? kFlagInfoFails : 0)));
  const std::size_t pathLength = std::min<std::size_t>(script.path.size(), kLongestPath);
  out.U16(static_cast<uint16_t>(pathLength));
  out.Bytes(std::string_view(script.path).substr(0, pathLength));
  // The count and the loop below share one cap; if they differed, every later part would be read
  // from the wrong place.
  out.Byte(static_cast<uint8_t>(std::min(script.answers.size(), kMostPerList)));
  for (std::size_t i = 0; i < script.answers.size() && i < kMostPerList; ++i) {
    out.U16(script.answers[i]);
  }
  out.Byte(static_cast<uint8_t>(std::min(script.readSizes.size(), kMostPerList)));
  for (std::size_t i = 0; i < script.readSizes.size() && i < kMostPerList; ++i) {
    out.U16(static_cast<uint16_t>(script.readSizes[i]));
  }
  out.Byte(static_cast<uint8_t>(std::min(script.steps.size(), kMostPerList)));
  for (std::size_t i = 0; i < script.steps.size() && i < kMostPerList; ++i) {
    const ScriptStep& step = script.steps[i];
    // Only arguments up to 31 survive the shift: 33 would come back as 1.
    out.Byte(
        static_cast<uint8_t>(static_cast<uint8_t>(step.kind) | step.argument << kArgumentShift));
    if (step.kind == StepKind::HandBack) out.Bytes(step.block);
  }
  out.Bytes(script.archive);
  return out.Take();
}

}  // namespace imfilter::fuzzing
